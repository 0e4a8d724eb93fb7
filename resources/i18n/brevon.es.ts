<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>BrevonWindow</name>
    <message>
        <source>Korvane brevon</source>
        <translation>Korvane Brevon</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;Abrir</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;Acerca de</translation>
    </message>
    <message>
        <source>Simulate MWI</source>
        <translation>Simular MWI</translation>
    </message>
    <message>
        <source>Simulate calls</source>
        <translation>Simular llamadas</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Salir</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menú</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Version %2&lt;p&gt;</source>
        <translation>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Versión %2&lt;p&gt;</translation>
    </message>
    <message>
        <source>A desktop softphone, free software under the GNU General Public License version 3 or later; its fonts under the Apache License 2.0 and its icons (from the Adwaita icon theme) under the Creative Commons Attribution-ShareAlike 3.0 United States licence.</source>
        <translation>Un teléfono de software para el escritorio, software libre bajo la Licencia Pública General de GNU versión 3 o posterior; sus fuentes bajo la Licencia Apache 2.0 y sus iconos (del tema de iconos Adwaita) bajo la licencia Creative Commons Reconocimiento-CompartirIgual 3.0 Estados Unidos.</translation>
    </message>
    <message>
        <source>The application is about to exit.</source>
        <translation>La aplicación está a punto de cerrarse.</translation>
    </message>
    <message>
        <source>You won&apos;t be able to receive calls while the application is closed.</source>
        <translation>No podrá recibir llamadas mientras la aplicación esté cerrada.</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>&amp;Configuración</translation>
    </message>
    <message>
        <source>%1 - First login</source>
        <translation>%1 - Primer inicio de sesión</translation>
    </message>
    <message>
        <source>Click to open settings</source>
        <translation>Haga clic para abrir la configuración</translation>
    </message>
    <message>
        <source>%1 - Welcome back</source>
        <translation>%1 - Bienvenido de nuevo</translation>
    </message>
    <message>
        <source>Call failed</source>
        <translation>Llamada fallida</translation>
    </message>
    <message>
        <source>Could not start your call</source>
        <translation>No se pudo iniciar la llamada</translation>
    </message>
    <message>
        <source>You must be logged in to make calls</source>
        <translation>Debe iniciar sesión para hacer llamadas</translation>
    </message>
    <message>
        <source>Skype for Business disconnected</source>
        <translation>Skype for Business desconectado</translation>
    </message>
    <message>
        <source>Some features will not be available</source>
        <translation>Algunas funciones no estarán disponibles</translation>
    </message>
    <message>
        <source>%1 cannot communicate with Skype for Business</source>
        <translation>%1 no puede comunicarse con Skype for Business</translation>
    </message>
    <message>
        <source>Some features will not be available, please restart both %1 and Skype for Business. If the problem persists please reinstall Skype for Business.</source>
        <translation>Algunas funciones no estarán disponibles; reinicie %1 y Skype for Business. Si el problema persiste, reinstale Skype for Business.</translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation>Conexión perdida</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Aviso</translation>
    </message>
    <message>
        <source>Do Not Disturb</source>
        <translation>No molestar</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Activado</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Desactivado</translation>
    </message>
    <message>
        <source>Export &amp;diagnostics data</source>
        <translation>Exportar datos de &amp;diagnóstico</translation>
    </message>
    <message>
        <source>Select destination folder</source>
        <translation>Seleccione la carpeta de destino</translation>
    </message>
</context>
<context>
    <name>CallsModel</name>
    <message>
        <source>Ringing...</source>
        <translation>Sonando...</translation>
    </message>
    <message>
        <source>Calling...</source>
        <translation>Llamando...</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Conectando...</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Activa</translation>
    </message>
    <message>
        <source>On hold</source>
        <translation>En espera</translation>
    </message>
    <message>
        <source>Conference</source>
        <translation>Conferencia</translation>
    </message>
    <message>
        <source>Conference on hold</source>
        <translation>Conferencia en espera</translation>
    </message>
    <message>
        <source>Transferring</source>
        <translation>Transfiriendo</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Desconectada</translation>
    </message>
</context>
<context>
    <name>ConfigurationWidget</name>
    <message>
        <source>Configuration</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Historial</translation>
    </message>
    <message>
        <source>Audio Setup</source>
        <translation>Configuración de audio</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Cuenta</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Press to cancel</source>
        <translation>Pulse para cancelar</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Press to save</source>
        <translation>Pulse para guardar</translation>
    </message>
</context>
<context>
    <name>GeneralPage</name>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Set up Korvane Brevon basics.</source>
        <translation>Configure los aspectos básicos de Korvane Brevon.</translation>
    </message>
    <message>
        <source>Select your preferred language:</source>
        <translation>Seleccione su idioma preferido:</translation>
    </message>
    <message>
        <source>Choose the preferred language for the application</source>
        <translation>Elija el idioma preferido para la aplicación</translation>
    </message>
    <message>
        <source>Choose your preferred font size:</source>
        <translation>Elija su tamaño de letra preferido:</translation>
    </message>
</context>
<context>
    <name>HistoryPage</name>
    <message>
        <source>History</source>
        <translation>Historial</translation>
    </message>
    <message>
        <source>Control how your communications history is stored by the application.</source>
        <translation>Controle cómo guarda la aplicación el historial de sus comunicaciones.</translation>
    </message>
    <message>
        <source>Call history:</source>
        <translation>Historial de llamadas:</translation>
    </message>
    <message>
        <source>No record</source>
        <translation>Sin registro</translation>
    </message>
    <message>
        <source>1 day</source>
        <translation>1 día</translation>
    </message>
    <message>
        <source>1 week</source>
        <translation>1 semana</translation>
    </message>
    <message>
        <source>1 month</source>
        <translation>1 mes</translation>
    </message>
    <message>
        <source>3 months</source>
        <translation>3 meses</translation>
    </message>
    <message>
        <source>6 months</source>
        <translation>6 meses</translation>
    </message>
    <message>
        <source>1 year</source>
        <translation>1 año</translation>
    </message>
    <message>
        <source>Show all records</source>
        <translation>Mostrar todos los registros</translation>
    </message>
    <message>
        <source>Clear Call history</source>
        <translation>Borrar el historial de llamadas</translation>
    </message>
    <message>
        <source>Export history</source>
        <translation>Exportar historial</translation>
    </message>
    <message>
        <source>The call history could not be cleared</source>
        <translation>No se ha podido borrar el historial de llamadas</translation>
    </message>
    <message>
        <source>Nothing to export: history is empty</source>
        <translation>Nada que exportar: el historial está vacío</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>Guardar archivo</translation>
    </message>
    <message>
        <source>Comma-Separated Values (*.csv)</source>
        <translation>Valores separados por comas (*.csv)</translation>
    </message>
    <message>
        <source>History exported successfully</source>
        <translation>Historial exportado correctamente</translation>
    </message>
    <message>
        <source>Failed to save file: %1</source>
        <translation>No se ha podido guardar el archivo: %1</translation>
    </message>
</context>
<context>
    <name>QAbstractTableModel</name>
    <message>
        <source>Remote number</source>
        <translation>Número remoto</translation>
    </message>
    <message>
        <source>Duration (seconds)</source>
        <translation>Duración (segundos)</translation>
    </message>
    <message>
        <source>Date/Time</source>
        <translation>Fecha/Hora</translation>
    </message>
</context>
<context>
    <name>SoundSetupPage</name>
    <message>
        <source>Audio Setup</source>
        <translation>Configuración de audio</translation>
    </message>
    <message>
        <source>Set up your sound devices</source>
        <translation>Configure sus dispositivos de sonido</translation>
    </message>
    <message>
        <source>Ringtone for incoming calls:</source>
        <translation>Tono de llamada para las llamadas entrantes:</translation>
    </message>
    <message>
        <source>The selected file for ringtone is %1</source>
        <translation>El archivo seleccionado como tono de llamada es %1</translation>
    </message>
    <message>
        <source>The selected file cannot be played in the application!</source>
        <translation>¡El archivo seleccionado no se puede reproducir en la aplicación!</translation>
    </message>
    <message>
        <source>Press to select a file for ringtone</source>
        <translation>Pulse para seleccionar un archivo de tono de llamada</translation>
    </message>
    <message>
        <source>Ring on all available speakers</source>
        <translation>Sonar en todos los altavoces disponibles</translation>
    </message>
    <message>
        <source>Speaker</source>
        <translation>Altavoz</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volumen</translation>
    </message>
    <message>
        <source>Mute speaker</source>
        <translation>Silenciar el altavoz</translation>
    </message>
    <message>
        <source>Press to stop playing the selected file for ringtone</source>
        <translation>Pulse para dejar de reproducir el archivo de tono de llamada seleccionado</translation>
    </message>
    <message>
        <source>Press to play the selected file for ringtone</source>
        <translation>Pulse para reproducir el archivo de tono de llamada seleccionado</translation>
    </message>
    <message>
        <source>Microphone</source>
        <translation>Micrófono</translation>
    </message>
    <message>
        <source>Mute microphone</source>
        <translation>Silenciar el micrófono</translation>
    </message>
    <message>
        <source>Select Sound File</source>
        <translation>Seleccionar archivo de sonido</translation>
    </message>
    <message>
        <source>Sound (*.wav)</source>
        <translation>Sonido (*.wav)</translation>
    </message>
</context>
<context>
    <name>ErrorLogController</name>
    <message>
        <source>Wrong credentials. Please verify your username and password.</source>
        <translation>Credenciales incorrectas. Verifique su nombre de usuario y su contraseña.</translation>
    </message>
    <message>
        <source>An update is required</source>
        <translation>Se requiere una actualización</translation>
    </message>
    <message>
        <source>Invalid configuration</source>
        <translation>Configuración no válida</translation>
    </message>
    <message>
        <source>Service temporarily unavailable</source>
        <translation>Servicio no disponible temporalmente</translation>
    </message>
    <message>
        <source>Authentication error: service unavailable</source>
        <translation>Error de autenticación: servicio no disponible</translation>
    </message>
    <message>
        <source>Authentication error: account disabled</source>
        <translation>Error de autenticación: cuenta deshabilitada</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Error de autenticación</translation>
    </message>
    <message>
        <source>Internal Error</source>
        <translation>Error interno</translation>
    </message>
    <message>
        <source>No connection to server</source>
        <translation>Sin conexión con el servidor</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Error desconocido</translation>
    </message>
    <message>
        <source>Update is available</source>
        <translation>Hay una actualización disponible</translation>
    </message>
    <message>
        <source>Could not obtain MAC address of primary network interface</source>
        <translation>No se pudo obtener la dirección MAC de la interfaz de red principal</translation>
    </message>
    <message>
        <source>DNS query/configuration error</source>
        <translation>Error de consulta o configuración de DNS</translation>
    </message>
    <message>
        <source>The database is damaged</source>
        <translation>La base de datos está dañada</translation>
    </message>
    <message>
        <source>The disk is full</source>
        <translation>El disco está lleno</translation>
    </message>
    <message>
        <source>The database is read-only</source>
        <translation>La base de datos es de solo lectura</translation>
    </message>
    <message>
        <source>LOGIN_ERR_SERVICE_UNAVAILABLE</source>
        <translation>Servicio de inicio de sesión no disponible. Inténtelo de nuevo más tarde.</translation>
    </message>
    <message>
        <source>LOGIN_ERR_INVALID_CREDENTIALS</source>
        <translation>Credenciales incorrectas. Verifique su nombre de usuario y su contraseña.</translation>
    </message>
    <message>
        <source>OPERATOR_ERR_INVALID_CONFIG</source>
        <translation>Configuración del operador no válida</translation>
    </message>
</context>
<context>
    <name>ErrorLogModel</name>
    <message>
        <source>Date and Time</source>
        <translation>Fecha y hora</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Texto</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Hoy</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Ayer</translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation>Hace %1 días</translation>
    </message>
    <message>
        <source>Seen</source>
        <translation>Visto</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Nuevo</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Deshacer</translation>
    </message>
    <message>
        <source>Reverted</source>
        <translation>Revertido</translation>
    </message>
    <message>
        <source>error %1</source>
        <translation>error %1</translation>
    </message>
    <message>
        <source>forbidden</source>
        <translation>prohibido</translation>
    </message>
    <message>
        <source>not found</source>
        <translation>no encontrado</translation>
    </message>
    <message>
        <source>operation timed out</source>
        <translation>se agotó el tiempo de espera</translation>
    </message>
    <message>
        <source>callee currently unavailable</source>
        <translation>el destinatario no está disponible en este momento</translation>
    </message>
    <message>
        <source>callee is busy</source>
        <translation>el destinatario está ocupado</translation>
    </message>
    <message>
        <source>service unavailable</source>
        <translation>servicio no disponible</translation>
    </message>
    <message>
        <source>not enough bandwidth</source>
        <translation>ancho de banda insuficiente</translation>
    </message>
    <message>
        <source>Failed to start call</source>
        <translation>No se pudo iniciar la llamada</translation>
    </message>
    <message>
        <source>Failed to answer call</source>
        <translation>No se pudo contestar la llamada</translation>
    </message>
    <message>
        <source>Failed to hang up the call</source>
        <translation>No se pudo colgar la llamada</translation>
    </message>
    <message>
        <source>Failed to hold call</source>
        <translation>No se pudo poner la llamada en espera</translation>
    </message>
    <message>
        <source>Failed to resume call</source>
        <translation>No se pudo reanudar la llamada</translation>
    </message>
    <message>
        <source>Blind call transfer failed</source>
        <translation>Falló la transferencia directa de la llamada</translation>
    </message>
    <message>
        <source>Assisted call transfer failed</source>
        <translation>Falló la transferencia asistida de la llamada</translation>
    </message>
    <message>
        <source>Failed to park call</source>
        <translation>No se pudo aparcar la llamada</translation>
    </message>
    <message>
        <source>Start Conference failed</source>
        <translation>No se pudo iniciar la conferencia</translation>
    </message>
    <message>
        <source>Remove from Conference failed</source>
        <translation>No se pudo quitar de la conferencia</translation>
    </message>
    <message>
        <source>Failed to start monitoring call</source>
        <translation>No se pudo iniciar la supervisión de la llamada</translation>
    </message>
    <message>
        <source>Failed to stop monitoring call</source>
        <translation>No se pudo detener la supervisión de la llamada</translation>
    </message>
    <message>
        <source>Failed to send call report</source>
        <translation>No se pudo enviar el informe de la llamada</translation>
    </message>
    <message>
        <source>Failed to activate queue monitoring</source>
        <translation>No se pudo activar la supervisión de colas</translation>
    </message>
    <message>
        <source>Failed to deactivate queue monitoring</source>
        <translation>No se pudo desactivar la supervisión de colas</translation>
    </message>
    <message>
        <source>Failed to set current speaker</source>
        <translation>No se pudo seleccionar el altavoz</translation>
    </message>
    <message>
        <source>Failed to get current speaker</source>
        <translation>No se pudo obtener el altavoz actual</translation>
    </message>
    <message>
        <source>Failed to get list of available speakers</source>
        <translation>No se pudo obtener la lista de altavoces disponibles</translation>
    </message>
    <message>
        <source>Failed to set speaker volume</source>
        <translation>No se pudo ajustar el volumen del altavoz</translation>
    </message>
    <message>
        <source>Failed to get speaker volume</source>
        <translation>No se pudo obtener el volumen del altavoz</translation>
    </message>
    <message>
        <source>Failed to set speaker mute</source>
        <translation>No se pudo cambiar el silencio del altavoz</translation>
    </message>
    <message>
        <source>Failed to toggle state of speakers test</source>
        <translation>No se pudo cambiar el estado de la prueba de altavoces</translation>
    </message>
    <message>
        <source>Failed to set current microphone</source>
        <translation>No se pudo seleccionar el micrófono</translation>
    </message>
    <message>
        <source>Failed to get current microphone</source>
        <translation>No se pudo obtener el micrófono actual</translation>
    </message>
    <message>
        <source>Failed to get list of available microphones</source>
        <translation>No se pudo obtener la lista de micrófonos disponibles</translation>
    </message>
    <message>
        <source>Failed to set microphone volume</source>
        <translation>No se pudo ajustar el volumen del micrófono</translation>
    </message>
    <message>
        <source>Failed to get microphone volume</source>
        <translation>No se pudo obtener el volumen del micrófono</translation>
    </message>
    <message>
        <source>Failed to set microphone mute</source>
        <translation>No se pudo cambiar el silencio del micrófono</translation>
    </message>
    <message>
        <source>Failed to change audio devices loopback state</source>
        <translation>No se pudo cambiar el estado del bucle de los dispositivos de audio</translation>
    </message>
    <message>
        <source>Failed to enable headset device. Check if Microsoft Lync or Plantronics Spokes are running</source>
        <translation>No se pudieron activar los auriculares. Compruebe si Microsoft Lync o Plantronics Spokes están en ejecución</translation>
    </message>
    <message>
        <source>Imported contacts from a CSV file</source>
        <translation>Contactos importados de un archivo CSV</translation>
    </message>
    <message>
        <source>Failed to delete all history</source>
        <translation>No se pudo borrar todo el historial</translation>
    </message>
    <message>
        <source>Could not change or fetch DND/CFW features</source>
        <translation>No se pudieron cambiar ni consultar las funciones No molestar y Desvío</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Error desconocido</translation>
    </message>
    <message numerus="yes">
        <source>Imported %n contacts from a CSV file</source>
        <translation>
            <numerusform>Se importó %n contacto de un archivo CSV</numerusform>
            <numerusform>Se importaron %n contactos de un archivo CSV</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>HeaderWidget</name>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
</context>
<context>
    <name>NumpadWidget</name>
    <message>
        <source>Dial number</source>
        <translation>Marcar número</translation>
    </message>
    <message>
        <source>Enter number</source>
        <translation>Introduzca el número</translation>
    </message>
</context>
<context>
    <name>LoggedInWidget</name>
    <message numerus="yes">
        <source>%n new message(s)</source>
        <translation>
            <numerusform>%n mensaje nuevo</numerusform>
            <numerusform>%n mensajes nuevos</numerusform>
        </translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Contactos</translation>
    </message>
    <message>
        <source>Calls</source>
        <translation>Llamadas</translation>
    </message>
    <message>
        <source>DND: err</source>
        <translation>DND: err</translation>
    </message>
    <message>
        <source>DND: off</source>
        <translation>DND: no</translation>
    </message>
    <message>
        <source>DND: on</source>
        <translation>DND: sí</translation>
    </message>
    <message>
        <source>Error on Skype for Business integration.
Make sure Skype for Business is connected.</source>
        <translation>Error en la integración con Skype for Business.
Compruebe que Skype for Business está conectado.</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Registro</translation>
    </message>
    <message>
        <source>no new messages</source>
        <translation>ningún mensaje nuevo</translation>
    </message>
    <message>
        <source>Error log (%1)</source>
        <translation>Registro de errores (%1)</translation>
    </message>
    <message>
        <source>Calls Forward</source>
        <translation>Desvío de llamadas</translation>
    </message>
    <message>
        <source>Immediate</source>
        <translation>Inmediato</translation>
    </message>
    <message>
        <source>On no answer</source>
        <translation>Si no contesta</translation>
    </message>
    <message>
        <source>On Busy</source>
        <translation>Si está ocupado</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Desactivado</translation>
    </message>
    <message>
        <source>Voicemail (%1)</source>
        <translation>Buzón de voz (%1)</translation>
    </message>
    <message>
        <source>Fixed (%1)</source>
        <translation>Fijo (%1)</translation>
    </message>
    <message>
        <source>Mobile (%1)</source>
        <translation>Móvil (%1)</translation>
    </message>
    <message>
        <source>Other...</source>
        <translation>Otro...</translation>
    </message>
    <message>
        <source>Calls Forwarding:</source>
        <translation>Desvío de llamadas:</translation>
    </message>
    <message>
        <source>Setup call forward</source>
        <translation>Configurar desvío de llamadas</translation>
    </message>
    <message>
        <source>PC</source>
        <translation>PC</translation>
    </message>
    <message>
        <source>+%1 (Fixed)</source>
        <translation>+%1 (Fijo)</translation>
    </message>
    <message>
        <source>+%1 (Mobile)</source>
        <translation>+%1 (Móvil)</translation>
    </message>
    <message>
        <source>+%1 (Company)</source>
        <translation>+%1 (Empresa)</translation>
    </message>
    <message>
        <source>+%1 (Hunt Group)</source>
        <translation>+%1 (Grupo de salto)</translation>
    </message>
    <message>
        <source>Anonymous</source>
        <translation>Anónimo</translation>
    </message>
    <message>
        <source>ACLI</source>
        <translation>ACLI</translation>
    </message>
    <message>
        <source>ACLI: %1</source>
        <translation>ACLI: %1</translation>
    </message>
    <message numerus="yes">
        <source>%1 (after %n ring(s))</source>
        <translation>
            <numerusform>%1 (tras %n tono)</numerusform>
            <numerusform>%1 (tras %n tonos)</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>LoggingWidget</name>
    <message>
        <source>Loading...</source>
        <translation>Cargando...</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Deteniendo...</translation>
    </message>
</context>
<context>
    <name>LoginWidget</name>
    <message>
        <source>Setup credentials</source>
        <translation>Configurar credenciales</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Usuario:</translation>
    </message>
    <message>
        <source>Enter username</source>
        <translation>Introduzca el usuario</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <source>Enter password</source>
        <translation>Introduzca la contraseña</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Iniciar sesión</translation>
    </message>
    <message>
        <source>Press to login</source>
        <translation>Pulse para iniciar sesión</translation>
    </message>
    <message>
        <source>Reset credentials</source>
        <translation>Restablecer credenciales</translation>
    </message>
    <message>
        <source>Check to reset your login credentials</source>
        <translation>Marque para restablecer sus credenciales de inicio de sesión</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning:&lt;/b&gt;&lt;br/&gt;This option will reset your current Softphone setup and you will be prompted to enter new credentials when the application restarts.</source>
        <translation>&lt;b&gt;Aviso:&lt;/b&gt;&lt;br/&gt;Esta opción restablecerá la configuración actual del Softphone y se le pedirán credenciales nuevas cuando la aplicación se reinicie.</translation>
    </message>
    <message>
        <source>Please enter your username.</source>
        <translation>Introduzca su usuario.</translation>
    </message>
    <message>
        <source>Please enter your password.</source>
        <translation>Introduzca su contraseña.</translation>
    </message>
</context>
<context>
    <name>FirstRunWizard</name>
    <message>
        <source>&lt; &amp;Back</source>
        <translation>&lt; &amp;Atrás</translation>
    </message>
    <message>
        <source>&amp;Next &gt;</source>
        <translation>&amp;Siguiente &gt;</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Finalizar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>IntroPage</name>
    <message>
        <source>Korvane Quillon - Welcome</source>
        <translation>Korvane Quillon - Bienvenido</translation>
    </message>
    <message>
        <source>Please configure the language and the operator</source>
        <translation>Configure el idioma y el operador</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Idioma:</translation>
    </message>
    <message>
        <source>Operator:</source>
        <translation>Operador:</translation>
    </message>
    <message>
        <source>Selected language not available for selected Operator</source>
        <translation>El idioma seleccionado no está disponible para el operador seleccionado</translation>
    </message>
</context>
<context>
    <name>EulaPage</name>
    <message>
        <source>End-user License Agreement</source>
        <translation>Contrato de licencia de usuario final</translation>
    </message>
    <message>
        <source>Please read the following license agreement carefully</source>
        <translation>Lea atentamente el siguiente contrato de licencia</translation>
    </message>
    <message>
        <source>I read and I accept the terms and conditions</source>
        <translation>He leído y acepto los términos y condiciones</translation>
    </message>
    <message>
        <source>Error: No valid operator selected</source>
        <translation>Error: no se ha seleccionado un operador válido</translation>
    </message>
    <message>
        <source>Error: No valid EULA found.&lt;br/&gt;Please check your instalation</source>
        <translation>Error: no se ha encontrado un contrato de licencia válido.&lt;br/&gt;Compruebe su instalación</translation>
    </message>
    <message>
        <source>Error: failed to read EULA &apos;%1&apos;</source>
        <translation>Error: no se pudo leer el contrato de licencia &apos;%1&apos;</translation>
    </message>
</context>
<context>
    <name>AutoReconnectWidget</name>
    <message>
        <source>Network connection lost</source>
        <translation>Se perdió la conexión de red</translation>
    </message>
    <message>
        <source>No connection...</source>
        <translation>Sin conexión...</translation>
    </message>
    <message>
        <source>Reconnect now</source>
        <translation>Reconectar ahora</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Reconectando...</translation>
    </message>
</context>
<context>
    <name>AutoUpdateWidget</name>
    <message>
        <source>Download and Update</source>
        <translation>Descargar y actualizar</translation>
    </message>
    <message>
        <source>A new version of the application (%1) is ready to download.&lt;br/&gt;&lt;br/&gt;You must update now in order to continue using the application.</source>
        <translation>Una nueva versión de la aplicación (%1) está lista para descargar.&lt;br/&gt;&lt;br/&gt;Debe actualizar ahora para seguir usando la aplicación.</translation>
    </message>
    <message>
        <source>Exit application</source>
        <translation>Salir de la aplicación</translation>
    </message>
    <message>
        <source>A new version of the application (%1) is ready to download.</source>
        <translation>Una nueva versión de la aplicación (%1) está lista para descargar.</translation>
    </message>
    <message>
        <source>Remind me later</source>
        <translation>Recordármelo más tarde</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>Descargando...</translation>
    </message>
    <message>
        <source>Cancel download</source>
        <translation>Cancelar descarga</translation>
    </message>
</context>
<context>
    <name>AutoUpdateWidgetImpl</name>
    <message>
        <source>New version available</source>
        <translation>Nueva versión disponible</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>Error en la descarga</translation>
    </message>
    <message>
        <source>ERROR</source>
        <translation>ERROR</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>Download cancelled</source>
        <translation>Descarga cancelada</translation>
    </message>
    <message>
        <source>A mandatory update was cancelled</source>
        <translation>Se canceló una actualización obligatoria</translation>
    </message>
    <message>
        <source>Exit application</source>
        <translation>Salir de la aplicación</translation>
    </message>
    <message>
        <source>Click continue to resume sign in</source>
        <translation>Pulse continuar para reanudar el inicio de sesión</translation>
    </message>
    <message>
        <source>Download complete</source>
        <translation>Descarga completada</translation>
    </message>
    <message>
        <source>A new version is ready to be installed</source>
        <translation>Una nueva versión está lista para instalarse</translation>
    </message>
    <message>
        <source>Show installer</source>
        <translation>Mostrar instalador</translation>
    </message>
</context>
<context>
    <name>PhoneNumberResolver</name>
    <message>
        <source>Private number</source>
        <translation>Número privado</translation>
    </message>
    <message>
        <source>Voicemail</source>
        <translation>Buzón de voz</translation>
    </message>
    <message>
        <source>My Call Pickup</source>
        <translation>Capturar mi llamada</translation>
    </message>
    <message>
        <source>Group Call Pickup</source>
        <translation>Capturar llamada de grupo</translation>
    </message>
</context>
<context>
    <name>CallTransferWidget</name>
    <message>
        <source>Filter contacts by name or number</source>
        <translation>Filtrar contactos por nombre o número</translation>
    </message>
    <message>
        <source>Active calls (%1)</source>
        <translation>Llamadas activas (%1)</translation>
    </message>
    <message>
        <source>All contacts</source>
        <translation>Todos los contactos</translation>
    </message>
    <message>
        <source>All contacts (%1)</source>
        <translation>Todos los contactos (%1)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Transfer</source>
        <translation>Transferir</translation>
    </message>
</context>
<context>
    <name>SingleCallWidget</name>
    <message>
        <source>Answer call</source>
        <translation>Responder a la llamada</translation>
    </message>
    <message>
        <source>Toggle hold</source>
        <translation>Poner o quitar en espera</translation>
    </message>
    <message>
        <source>Toggle microphone mute</source>
        <translation>Silenciar o activar el micrófono</translation>
    </message>
    <message>
        <source>Hangup</source>
        <translation>Colgar</translation>
    </message>
    <message>
        <source>More options</source>
        <translation>Más opciones</translation>
    </message>
    <message>
        <source>Recall</source>
        <translation>Volver a llamar</translation>
    </message>
    <message>
        <source>&amp;Show Dialpad</source>
        <translation>&amp;Mostrar teclado</translation>
    </message>
    <message>
        <source>&amp;Transfer</source>
        <translation>&amp;Transferir</translation>
    </message>
    <message numerus="yes">
        <source>%n Missed call(s)</source>
        <translation>
            <numerusform>%n llamada perdida</numerusform>
            <numerusform>%n llamadas perdidas</numerusform>
        </translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Desconocido</translation>
    </message>
</context>
<context>
    <name>ContactSelectionModel</name>
    <message>
        <source>First Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Last Name</source>
        <translation>Apellidos</translation>
    </message>
    <message>
        <source>Phone number</source>
        <translation>Número de teléfono</translation>
    </message>
    <message>
        <source>Invalid contact:</source>
        <translation>Contacto no válido:</translation>
    </message>
    <message>
        <source>must have at least one number or email address</source>
        <translation>debe tener al menos un número o una dirección de correo electrónico</translation>
    </message>
    <message>
        <source>invalid fixed number</source>
        <translation>número fijo no válido</translation>
    </message>
    <message>
        <source>invalid mobile number</source>
        <translation>número móvil no válido</translation>
    </message>
</context>
<context>
    <name>CsvImportWidget</name>
    <message>
        <source>Import contacts...</source>
        <translation>Importar contactos...</translation>
    </message>
    <message>
        <source>&lt; &amp;Back</source>
        <translation>&lt; &amp;Atrás</translation>
    </message>
    <message>
        <source>&amp;Next &gt;</source>
        <translation>&amp;Siguiente &gt;</translation>
    </message>
    <message>
        <source>&amp;Save contacts</source>
        <translation>&amp;Guardar contactos</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Hecho</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Save CSV example</source>
        <translation>Guardar ejemplo CSV</translation>
    </message>
</context>
<context>
    <name>SelectCsvPage</name>
    <message>
        <source>Select a CSV file</source>
        <translation>Seleccione un archivo CSV</translation>
    </message>
    <message>
        <source>Please select a file with up to %1 contacts.
An example of the supported format can be seen below.</source>
        <translation>Seleccione un archivo con hasta %1 contactos.
A continuación se muestra un ejemplo del formato admitido.</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Examinar</translation>
    </message>
    <message>
        <source>Comma-Separated Values (*.csv)</source>
        <translation>Valores separados por comas (*.csv)</translation>
    </message>
    <message>
        <source>Save file</source>
        <translation>Guardar archivo</translation>
    </message>
</context>
<context>
    <name>SelectContactsPage</name>
    <message>
        <source>Select All</source>
        <translation>Seleccionar todo</translation>
    </message>
    <message>
        <source>Deselect All</source>
        <translation>Deseleccionar todo</translation>
    </message>
    <message numerus="yes">
        <source>%n contacts selected</source>
        <translation>
            <numerusform>%n contacto seleccionado</numerusform>
            <numerusform>%n contactos seleccionados</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CsvFinishPage</name>
    <message numerus="yes">
        <source>%n contact(s) saved!</source>
        <translation>
            <numerusform>¡%n contacto guardado!</numerusform>
            <numerusform>¡%n contactos guardados!</numerusform>
        </translation>
    </message>
    <message>
        <source>Failed to save contacts</source>
        <translation>No se pudieron guardar los contactos</translation>
    </message>
</context>
<context>
    <name>CallsListWidget</name>
    <message>
        <source>Search calls...</source>
        <translation>Buscar llamadas...</translation>
    </message>
    <message>
        <source>Show dialpad</source>
        <translation>Mostrar teclado</translation>
    </message>
    <message>
        <source>Call voicemail (new messages waiting)</source>
        <translation>Llamar al buzón de voz (hay mensajes nuevos)</translation>
    </message>
    <message>
        <source>Call voicemail</source>
        <translation>Llamar al buzón de voz</translation>
    </message>
    <message>
        <source>Call</source>
        <translation>Llamar</translation>
    </message>
    <message>
        <source>My Call Pickup</source>
        <translation>Capturar mi llamada</translation>
    </message>
    <message>
        <source>Group Call Pickup</source>
        <translation>Capturar llamada de grupo</translation>
    </message>
    <message>
        <source>All calls</source>
        <translation>Todas las llamadas</translation>
    </message>
    <message>
        <source>Missed</source>
        <translation>Perdidas</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>Recibidas</translation>
    </message>
    <message>
        <source>Outgoing</source>
        <translation>Realizadas</translation>
    </message>
    <message>
        <source>Edit contact</source>
        <translation>Editar contacto</translation>
    </message>
    <message>
        <source>Create contact</source>
        <translation>Crear contacto</translation>
    </message>
    <message>
        <source>Copy number</source>
        <translation>Copiar número</translation>
    </message>
</context>
<context>
    <name>MakeCallWidget</name>
    <message>
        <source>Show/Hide dialpad</source>
        <translation>Mostrar/ocultar teclado</translation>
    </message>
    <message>
        <source>Search contacts...</source>
        <translation>Buscar contactos...</translation>
    </message>
    <message>
        <source>Contacts...</source>
        <translation>Contactos...</translation>
    </message>
    <message>
        <source>Call</source>
        <translation>Llamar</translation>
    </message>
    <message>
        <source>Add contact</source>
        <translation>Añadir contacto</translation>
    </message>
    <message>
        <source>Import contacts from CSV</source>
        <translation>Importar contactos desde CSV</translation>
    </message>
    <message>
        <source>Edit contact</source>
        <translation>Editar contacto</translation>
    </message>
    <message>
        <source>Delete contact</source>
        <translation>Eliminar contacto</translation>
    </message>
    <message>
        <source>Copy number</source>
        <translation>Copiar número</translation>
    </message>
    <message>
        <source>Delete contact.</source>
        <translation>Eliminar contacto.</translation>
    </message>
    <message>
        <source>Are you sure?
This operation cannot be undone!</source>
        <translation>¿Está seguro?
¡Esta operación no se puede deshacer!</translation>
    </message>
</context>
<context>
    <name>NoContactsWidget</name>
    <message>
        <source>No contacts found</source>
        <translation>No se han encontrado contactos</translation>
    </message>
    <message>
        <source>Press &apos;+&apos; to add.</source>
        <translation>Pulse &apos;+&apos; para añadir.</translation>
    </message>
    <message>
        <source>No contacts available</source>
        <translation>No hay contactos disponibles</translation>
    </message>
    <message>
        <source>No valid contacts available</source>
        <translation>No hay contactos válidos disponibles</translation>
    </message>
    <message>
        <source>Use the search field to search for contacts.</source>
        <translation>Use el campo de búsqueda para buscar contactos.</translation>
    </message>
    <message>
        <source>Skype for Business is not connected</source>
        <translation>Skype for Business no está conectado</translation>
    </message>
    <message>
        <source>Sign into Skype for Business to see your contacts.</source>
        <translation>Inicie sesión en Skype for Business para ver sus contactos.</translation>
    </message>
</context>
<context>
    <name>ContactEditorWidget</name>
    <message>
        <source>Click to choose picture:
 * Smaller than %L1MiB</source>
        <translation>Haga clic para elegir una imagen:
 * Menor de %L1MiB</translation>
    </message>
    <message>
        <source>First name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Last name</source>
        <translation>Apellidos</translation>
    </message>
    <message>
        <source>Phone number</source>
        <translation>Número de teléfono</translation>
    </message>
    <message>
        <source>E.g.: +123456789</source>
        <translation>Ej.: +123456789</translation>
    </message>
    <message>
        <source>Edit contact</source>
        <translation>Editar contacto</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Add contact</source>
        <translation>Añadir contacto</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Añadir</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Select an image for the contact</source>
        <translation>Seleccione una imagen para el contacto</translation>
    </message>
    <message>
        <source>Images (*.jpg *.jpeg *.png)</source>
        <translation>Imágenes (*.jpg *.jpeg *.png)</translation>
    </message>
    <message>
        <source>Selected image file is too big.
Please select a file smaller than %L1MiB</source>
        <translation>El archivo de imagen seleccionado es demasiado grande.
Seleccione un archivo menor de %L1MiB</translation>
    </message>
    <message>
        <source>Failed to load selected file</source>
        <translation>No se ha podido cargar el archivo seleccionado</translation>
    </message>
</context>
</TS>
