<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_PT">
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
        <translation>&amp;Sobre</translation>
    </message>
    <message>
        <source>Simulate MWI</source>
        <translation>Simular MWI</translation>
    </message>
    <message>
        <source>Simulate calls</source>
        <translation>Simular chamadas</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Sair</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Sobre</translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Version %2&lt;p&gt;</source>
        <translation>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Versão %2&lt;p&gt;</translation>
    </message>
    <message>
        <source>A desktop softphone, free software under the GNU General Public License version 3 or later; its fonts under the Apache License 2.0 and its icons (from the Adwaita icon theme) under the Creative Commons Attribution-ShareAlike 3.0 United States licence.</source>
        <translation>Um telefone de software para o ambiente de trabalho, software livre sob a Licença Pública Geral GNU versão 3 ou posterior; os seus tipos de letra sob a Licença Apache 2.0 e os seus ícones (do tema de ícones Adwaita) sob a licença Creative Commons Atribuição-PartilhaIgual 3.0 Estados Unidos.</translation>
    </message>
    <message>
        <source>The application is about to exit.</source>
        <translation>A aplicação está prestes a terminar.</translation>
    </message>
    <message>
        <source>You won&apos;t be able to receive calls while the application is closed.</source>
        <translation>Não poderá receber chamadas enquanto a aplicação estiver fechada.</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>&amp;Definições</translation>
    </message>
    <message>
        <source>%1 - First login</source>
        <translation>%1 - Primeiro início de sessão</translation>
    </message>
    <message>
        <source>Click to open settings</source>
        <translation>Clique para abrir as definições</translation>
    </message>
    <message>
        <source>%1 - Welcome back</source>
        <translation>%1 - Bem-vindo de volta</translation>
    </message>
    <message>
        <source>Call failed</source>
        <translation>A chamada falhou</translation>
    </message>
    <message>
        <source>Could not start your call</source>
        <translation>Não foi possível iniciar a chamada</translation>
    </message>
    <message>
        <source>You must be logged in to make calls</source>
        <translation>Tem de iniciar sessão para fazer chamadas</translation>
    </message>
    <message>
        <source>Skype for Business disconnected</source>
        <translation>Skype for Business desligado</translation>
    </message>
    <message>
        <source>Some features will not be available</source>
        <translation>Algumas funcionalidades não estarão disponíveis</translation>
    </message>
    <message>
        <source>%1 cannot communicate with Skype for Business</source>
        <translation>%1 não consegue comunicar com o Skype for Business</translation>
    </message>
    <message>
        <source>Some features will not be available, please restart both %1 and Skype for Business. If the problem persists please reinstall Skype for Business.</source>
        <translation>Algumas funcionalidades não estarão disponíveis; reinicie o %1 e o Skype for Business. Se o problema persistir, reinstale o Skype for Business.</translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation>Ligação perdida</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Aviso</translation>
    </message>
    <message>
        <source>Do Not Disturb</source>
        <translation>Não incomodar</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Ativado</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Desativado</translation>
    </message>
    <message>
        <source>Export &amp;diagnostics data</source>
        <translation>Exportar dados de &amp;diagnóstico</translation>
    </message>
    <message>
        <source>Select destination folder</source>
        <translation>Selecione a pasta de destino</translation>
    </message>
</context>
<context>
    <name>CallsModel</name>
    <message>
        <source>Ringing...</source>
        <translation>A tocar...</translation>
    </message>
    <message>
        <source>Calling...</source>
        <translation>A chamar...</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>A ligar...</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Ativa</translation>
    </message>
    <message>
        <source>On hold</source>
        <translation>Em espera</translation>
    </message>
    <message>
        <source>Conference</source>
        <translation>Conferência</translation>
    </message>
    <message>
        <source>Conference on hold</source>
        <translation>Conferência em espera</translation>
    </message>
    <message>
        <source>Transferring</source>
        <translation>A transferir</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Desligada</translation>
    </message>
</context>
<context>
    <name>ConfigurationWidget</name>
    <message>
        <source>Configuration</source>
        <translation>Configuração</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Geral</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Histórico</translation>
    </message>
    <message>
        <source>Audio Setup</source>
        <translation>Configuração de áudio</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Conta</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Press to cancel</source>
        <translation>Prima para cancelar</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Press to save</source>
        <translation>Prima para guardar</translation>
    </message>
</context>
<context>
    <name>GeneralPage</name>
    <message>
        <source>General</source>
        <translation>Geral</translation>
    </message>
    <message>
        <source>Set up Korvane Brevon basics.</source>
        <translation>Configure os aspetos básicos do Korvane Brevon.</translation>
    </message>
    <message>
        <source>Select your preferred language:</source>
        <translation>Selecione o seu idioma preferido:</translation>
    </message>
    <message>
        <source>Choose the preferred language for the application</source>
        <translation>Escolha o idioma preferido para a aplicação</translation>
    </message>
    <message>
        <source>Choose your preferred font size:</source>
        <translation>Escolha o seu tamanho de letra preferido:</translation>
    </message>
</context>
<context>
    <name>HistoryPage</name>
    <message>
        <source>History</source>
        <translation>Histórico</translation>
    </message>
    <message>
        <source>Control how your communications history is stored by the application.</source>
        <translation>Controle como a aplicação guarda o histórico das suas comunicações.</translation>
    </message>
    <message>
        <source>Call history:</source>
        <translation>Histórico de chamadas:</translation>
    </message>
    <message>
        <source>No record</source>
        <translation>Sem registo</translation>
    </message>
    <message>
        <source>1 day</source>
        <translation>1 dia</translation>
    </message>
    <message>
        <source>1 week</source>
        <translation>1 semana</translation>
    </message>
    <message>
        <source>1 month</source>
        <translation>1 mês</translation>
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
        <translation>1 ano</translation>
    </message>
    <message>
        <source>Show all records</source>
        <translation>Mostrar todos os registos</translation>
    </message>
    <message>
        <source>Clear Call history</source>
        <translation>Limpar o histórico de chamadas</translation>
    </message>
    <message>
        <source>Export history</source>
        <translation>Exportar histórico</translation>
    </message>
    <message>
        <source>The call history could not be cleared</source>
        <translation>Não foi possível limpar o histórico de chamadas</translation>
    </message>
    <message>
        <source>Nothing to export: history is empty</source>
        <translation>Nada para exportar: o histórico está vazio</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>Guardar ficheiro</translation>
    </message>
    <message>
        <source>Comma-Separated Values (*.csv)</source>
        <translation>Valores separados por vírgulas (*.csv)</translation>
    </message>
    <message>
        <source>History exported successfully</source>
        <translation>Histórico exportado com êxito</translation>
    </message>
    <message>
        <source>Failed to save file: %1</source>
        <translation>Não foi possível guardar o ficheiro: %1</translation>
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
        <translation>Duração (segundos)</translation>
    </message>
    <message>
        <source>Date/Time</source>
        <translation>Data/Hora</translation>
    </message>
</context>
<context>
    <name>SoundSetupPage</name>
    <message>
        <source>Audio Setup</source>
        <translation>Configuração de áudio</translation>
    </message>
    <message>
        <source>Set up your sound devices</source>
        <translation>Configure os seus dispositivos de som</translation>
    </message>
    <message>
        <source>Ringtone for incoming calls:</source>
        <translation>Toque para chamadas recebidas:</translation>
    </message>
    <message>
        <source>The selected file for ringtone is %1</source>
        <translation>O ficheiro selecionado para toque é %1</translation>
    </message>
    <message>
        <source>The selected file cannot be played in the application!</source>
        <translation>O ficheiro selecionado não pode ser reproduzido na aplicação!</translation>
    </message>
    <message>
        <source>Press to select a file for ringtone</source>
        <translation>Prima para selecionar um ficheiro de toque</translation>
    </message>
    <message>
        <source>Ring on all available speakers</source>
        <translation>Tocar em todos os altifalantes disponíveis</translation>
    </message>
    <message>
        <source>Speaker</source>
        <translation>Altifalante</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>Mute speaker</source>
        <translation>Silenciar o altifalante</translation>
    </message>
    <message>
        <source>Press to stop playing the selected file for ringtone</source>
        <translation>Prima para parar de reproduzir o ficheiro de toque selecionado</translation>
    </message>
    <message>
        <source>Press to play the selected file for ringtone</source>
        <translation>Prima para reproduzir o ficheiro de toque selecionado</translation>
    </message>
    <message>
        <source>Microphone</source>
        <translation>Microfone</translation>
    </message>
    <message>
        <source>Mute microphone</source>
        <translation>Silenciar o microfone</translation>
    </message>
    <message>
        <source>Select Sound File</source>
        <translation>Selecionar ficheiro de som</translation>
    </message>
    <message>
        <source>Sound (*.wav)</source>
        <translation>Som (*.wav)</translation>
    </message>
</context>
<context>
    <name>ErrorLogController</name>
    <message>
        <source>Wrong credentials. Please verify your username and password.</source>
        <translation>Credenciais erradas. Verifique o seu nome de utilizador e a sua palavra-passe.</translation>
    </message>
    <message>
        <source>An update is required</source>
        <translation>É necessária uma atualização</translation>
    </message>
    <message>
        <source>Invalid configuration</source>
        <translation>Configuração inválida</translation>
    </message>
    <message>
        <source>Service temporarily unavailable</source>
        <translation>Serviço temporariamente indisponível</translation>
    </message>
    <message>
        <source>Authentication error: service unavailable</source>
        <translation>Erro de autenticação: serviço indisponível</translation>
    </message>
    <message>
        <source>Authentication error: account disabled</source>
        <translation>Erro de autenticação: conta desativada</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Erro de autenticação</translation>
    </message>
    <message>
        <source>Internal Error</source>
        <translation>Erro interno</translation>
    </message>
    <message>
        <source>No connection to server</source>
        <translation>Sem ligação ao servidor</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Erro desconhecido</translation>
    </message>
    <message>
        <source>Update is available</source>
        <translation>Está disponível uma atualização</translation>
    </message>
    <message>
        <source>Could not obtain MAC address of primary network interface</source>
        <translation>Não foi possível obter o endereço MAC da interface de rede principal</translation>
    </message>
    <message>
        <source>DNS query/configuration error</source>
        <translation>Erro de consulta ou configuração de DNS</translation>
    </message>
    <message>
        <source>The database is damaged</source>
        <translation>A base de dados está danificada</translation>
    </message>
    <message>
        <source>The disk is full</source>
        <translation>O disco está cheio</translation>
    </message>
    <message>
        <source>The database is read-only</source>
        <translation>A base de dados é só de leitura</translation>
    </message>
    <message>
        <source>LOGIN_ERR_SERVICE_UNAVAILABLE</source>
        <translation>Serviço de início de sessão indisponível. Tente novamente mais tarde.</translation>
    </message>
    <message>
        <source>LOGIN_ERR_INVALID_CREDENTIALS</source>
        <translation>Credenciais erradas. Verifique o seu nome de utilizador e a sua palavra-passe.</translation>
    </message>
    <message>
        <source>OPERATOR_ERR_INVALID_CONFIG</source>
        <translation>Configuração do operador inválida</translation>
    </message>
</context>
<context>
    <name>ErrorLogModel</name>
    <message>
        <source>Date and Time</source>
        <translation>Data e hora</translation>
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
        <translation>Hoje</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Ontem</translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation>Há %1 dias</translation>
    </message>
    <message>
        <source>Seen</source>
        <translation>Vista</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Nova</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Anular</translation>
    </message>
    <message>
        <source>Reverted</source>
        <translation>Revertido</translation>
    </message>
    <message>
        <source>error %1</source>
        <translation>erro %1</translation>
    </message>
    <message>
        <source>forbidden</source>
        <translation>proibido</translation>
    </message>
    <message>
        <source>not found</source>
        <translation>não encontrado</translation>
    </message>
    <message>
        <source>operation timed out</source>
        <translation>tempo de espera esgotado</translation>
    </message>
    <message>
        <source>callee currently unavailable</source>
        <translation>o destinatário está indisponível de momento</translation>
    </message>
    <message>
        <source>callee is busy</source>
        <translation>o destinatário está ocupado</translation>
    </message>
    <message>
        <source>service unavailable</source>
        <translation>serviço indisponível</translation>
    </message>
    <message>
        <source>not enough bandwidth</source>
        <translation>largura de banda insuficiente</translation>
    </message>
    <message>
        <source>Failed to start call</source>
        <translation>Não foi possível iniciar a chamada</translation>
    </message>
    <message>
        <source>Failed to answer call</source>
        <translation>Não foi possível atender a chamada</translation>
    </message>
    <message>
        <source>Failed to hang up the call</source>
        <translation>Não foi possível desligar a chamada</translation>
    </message>
    <message>
        <source>Failed to hold call</source>
        <translation>Não foi possível colocar a chamada em espera</translation>
    </message>
    <message>
        <source>Failed to resume call</source>
        <translation>Não foi possível retomar a chamada</translation>
    </message>
    <message>
        <source>Blind call transfer failed</source>
        <translation>A transferência direta da chamada falhou</translation>
    </message>
    <message>
        <source>Assisted call transfer failed</source>
        <translation>A transferência assistida da chamada falhou</translation>
    </message>
    <message>
        <source>Failed to park call</source>
        <translation>Não foi possível estacionar a chamada</translation>
    </message>
    <message>
        <source>Start Conference failed</source>
        <translation>Não foi possível iniciar a conferência</translation>
    </message>
    <message>
        <source>Remove from Conference failed</source>
        <translation>Não foi possível remover da conferência</translation>
    </message>
    <message>
        <source>Failed to start monitoring call</source>
        <translation>Não foi possível iniciar a monitorização da chamada</translation>
    </message>
    <message>
        <source>Failed to stop monitoring call</source>
        <translation>Não foi possível parar a monitorização da chamada</translation>
    </message>
    <message>
        <source>Failed to send call report</source>
        <translation>Não foi possível enviar o relatório da chamada</translation>
    </message>
    <message>
        <source>Failed to activate queue monitoring</source>
        <translation>Não foi possível ativar a monitorização de filas</translation>
    </message>
    <message>
        <source>Failed to deactivate queue monitoring</source>
        <translation>Não foi possível desativar a monitorização de filas</translation>
    </message>
    <message>
        <source>Failed to set current speaker</source>
        <translation>Não foi possível selecionar o altifalante</translation>
    </message>
    <message>
        <source>Failed to get current speaker</source>
        <translation>Não foi possível obter o altifalante atual</translation>
    </message>
    <message>
        <source>Failed to get list of available speakers</source>
        <translation>Não foi possível obter a lista de altifalantes disponíveis</translation>
    </message>
    <message>
        <source>Failed to set speaker volume</source>
        <translation>Não foi possível ajustar o volume do altifalante</translation>
    </message>
    <message>
        <source>Failed to get speaker volume</source>
        <translation>Não foi possível obter o volume do altifalante</translation>
    </message>
    <message>
        <source>Failed to set speaker mute</source>
        <translation>Não foi possível alterar o silêncio do altifalante</translation>
    </message>
    <message>
        <source>Failed to toggle state of speakers test</source>
        <translation>Não foi possível alterar o estado do teste de altifalantes</translation>
    </message>
    <message>
        <source>Failed to set current microphone</source>
        <translation>Não foi possível selecionar o microfone</translation>
    </message>
    <message>
        <source>Failed to get current microphone</source>
        <translation>Não foi possível obter o microfone atual</translation>
    </message>
    <message>
        <source>Failed to get list of available microphones</source>
        <translation>Não foi possível obter a lista de microfones disponíveis</translation>
    </message>
    <message>
        <source>Failed to set microphone volume</source>
        <translation>Não foi possível ajustar o volume do microfone</translation>
    </message>
    <message>
        <source>Failed to get microphone volume</source>
        <translation>Não foi possível obter o volume do microfone</translation>
    </message>
    <message>
        <source>Failed to set microphone mute</source>
        <translation>Não foi possível alterar o silêncio do microfone</translation>
    </message>
    <message>
        <source>Failed to change audio devices loopback state</source>
        <translation>Não foi possível alterar o estado do circuito de retorno dos dispositivos de áudio</translation>
    </message>
    <message>
        <source>Failed to enable headset device. Check if Microsoft Lync or Plantronics Spokes are running</source>
        <translation>Não foi possível ativar os auscultadores. Verifique se o Microsoft Lync ou o Plantronics Spokes estão em execução</translation>
    </message>
    <message>
        <source>Imported contacts from a CSV file</source>
        <translation>Contactos importados de um ficheiro CSV</translation>
    </message>
    <message>
        <source>Failed to delete all history</source>
        <translation>Não foi possível apagar todo o histórico</translation>
    </message>
    <message>
        <source>Could not change or fetch DND/CFW features</source>
        <translation>Não foi possível alterar nem obter as funções Não incomodar e Reencaminhamento</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Erro desconhecido</translation>
    </message>
    <message numerus="yes">
        <source>Imported %n contacts from a CSV file</source>
        <translation>
            <numerusform>%n contacto importado de um ficheiro CSV</numerusform>
            <numerusform>%n contactos importados de um ficheiro CSV</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>HeaderWidget</name>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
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
        <translation>Introduza o número</translation>
    </message>
</context>
<context>
    <name>LoggedInWidget</name>
    <message numerus="yes">
        <source>%n new message(s)</source>
        <translation>
            <numerusform>%n mensagem nova</numerusform>
            <numerusform>%n mensagens novas</numerusform>
        </translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Contactos</translation>
    </message>
    <message>
        <source>Calls</source>
        <translation>Chamadas</translation>
    </message>
    <message>
        <source>DND: err</source>
        <translation>NI: erro</translation>
    </message>
    <message>
        <source>DND: off</source>
        <translation>NI: não</translation>
    </message>
    <message>
        <source>DND: on</source>
        <translation>NI: sim</translation>
    </message>
    <message>
        <source>Error on Skype for Business integration.
Make sure Skype for Business is connected.</source>
        <translation>Erro na integração com o Skype for Business.
Verifique se o Skype for Business está ligado.</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Registo</translation>
    </message>
    <message>
        <source>no new messages</source>
        <translation>nenhuma mensagem nova</translation>
    </message>
    <message>
        <source>Error log (%1)</source>
        <translation>Registo de erros (%1)</translation>
    </message>
    <message>
        <source>Calls Forward</source>
        <translation>Desvio de chamadas</translation>
    </message>
    <message>
        <source>Immediate</source>
        <translation>Imediato</translation>
    </message>
    <message>
        <source>On no answer</source>
        <translation>Sem resposta</translation>
    </message>
    <message>
        <source>On Busy</source>
        <translation>Se ocupado</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Desligado</translation>
    </message>
    <message>
        <source>Voicemail (%1)</source>
        <translation>Correio de voz (%1)</translation>
    </message>
    <message>
        <source>Fixed (%1)</source>
        <translation>Fixo (%1)</translation>
    </message>
    <message>
        <source>Mobile (%1)</source>
        <translation>Telemóvel (%1)</translation>
    </message>
    <message>
        <source>Other...</source>
        <translation>Outro...</translation>
    </message>
    <message>
        <source>Calls Forwarding:</source>
        <translation>Desvio de chamadas:</translation>
    </message>
    <message>
        <source>Setup call forward</source>
        <translation>Configurar desvio de chamadas</translation>
    </message>
    <message>
        <source>PC</source>
        <translation>PC</translation>
    </message>
    <message>
        <source>+%1 (Fixed)</source>
        <translation>+%1 (Fixo)</translation>
    </message>
    <message>
        <source>+%1 (Mobile)</source>
        <translation>+%1 (Telemóvel)</translation>
    </message>
    <message>
        <source>+%1 (Company)</source>
        <translation>+%1 (Empresa)</translation>
    </message>
    <message>
        <source>+%1 (Hunt Group)</source>
        <translation>+%1 (Grupo de chamada)</translation>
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
            <numerusform>%1 (após %n toque)</numerusform>
            <numerusform>%1 (após %n toques)</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>LoggingWidget</name>
    <message>
        <source>Loading...</source>
        <translation>A carregar...</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>A terminar...</translation>
    </message>
</context>
<context>
    <name>LoginWidget</name>
    <message>
        <source>Setup credentials</source>
        <translation>Configurar credenciais</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Utilizador:</translation>
    </message>
    <message>
        <source>Enter username</source>
        <translation>Introduza o utilizador</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Palavra-passe:</translation>
    </message>
    <message>
        <source>Enter password</source>
        <translation>Introduza a palavra-passe</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Iniciar sessão</translation>
    </message>
    <message>
        <source>Press to login</source>
        <translation>Prima para iniciar sessão</translation>
    </message>
    <message>
        <source>Reset credentials</source>
        <translation>Repor credenciais</translation>
    </message>
    <message>
        <source>Check to reset your login credentials</source>
        <translation>Assinale para repor as suas credenciais de início de sessão</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning:&lt;/b&gt;&lt;br/&gt;This option will reset your current Softphone setup and you will be prompted to enter new credentials when the application restarts.</source>
        <translation>&lt;b&gt;Aviso:&lt;/b&gt;&lt;br/&gt;Esta opção repõe a configuração atual do Softphone e ser-lhe-ão pedidas novas credenciais quando a aplicação reiniciar.</translation>
    </message>
    <message>
        <source>Please enter your username.</source>
        <translation>Introduza o seu utilizador.</translation>
    </message>
    <message>
        <source>Please enter your password.</source>
        <translation>Introduza a sua palavra-passe.</translation>
    </message>
</context>
<context>
    <name>FirstRunWizard</name>
    <message>
        <source>&lt; &amp;Back</source>
        <translation>&lt; &amp;Anterior</translation>
    </message>
    <message>
        <source>&amp;Next &gt;</source>
        <translation>&amp;Seguinte &gt;</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Concluir</translation>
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
        <translation>Korvane Quillon - Bem-vindo</translation>
    </message>
    <message>
        <source>Please configure the language and the operator</source>
        <translation>Configure o idioma e o operador</translation>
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
        <translation>O idioma selecionado não está disponível para o operador selecionado</translation>
    </message>
</context>
<context>
    <name>EulaPage</name>
    <message>
        <source>End-user License Agreement</source>
        <translation>Contrato de licença de utilizador final</translation>
    </message>
    <message>
        <source>Please read the following license agreement carefully</source>
        <translation>Leia atentamente o seguinte contrato de licença</translation>
    </message>
    <message>
        <source>I read and I accept the terms and conditions</source>
        <translation>Li e aceito os termos e condições</translation>
    </message>
    <message>
        <source>Error: No valid operator selected</source>
        <translation>Erro: nenhum operador válido selecionado</translation>
    </message>
    <message>
        <source>Error: No valid EULA found.&lt;br/&gt;Please check your instalation</source>
        <translation>Erro: não foi encontrado um contrato de licença válido.&lt;br/&gt;Verifique a sua instalação</translation>
    </message>
    <message>
        <source>Error: failed to read EULA &apos;%1&apos;</source>
        <translation>Erro: não foi possível ler o contrato de licença &apos;%1&apos;</translation>
    </message>
</context>
<context>
    <name>AutoReconnectWidget</name>
    <message>
        <source>Network connection lost</source>
        <translation>Ligação de rede perdida</translation>
    </message>
    <message>
        <source>No connection...</source>
        <translation>Sem ligação...</translation>
    </message>
    <message>
        <source>Reconnect now</source>
        <translation>Religar agora</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>A religar...</translation>
    </message>
</context>
<context>
    <name>AutoUpdateWidget</name>
    <message>
        <source>Download and Update</source>
        <translation>Transferir e atualizar</translation>
    </message>
    <message>
        <source>A new version of the application (%1) is ready to download.&lt;br/&gt;&lt;br/&gt;You must update now in order to continue using the application.</source>
        <translation>Uma nova versão da aplicação (%1) está pronta para transferir.&lt;br/&gt;&lt;br/&gt;Tem de atualizar agora para continuar a usar a aplicação.</translation>
    </message>
    <message>
        <source>Exit application</source>
        <translation>Sair da aplicação</translation>
    </message>
    <message>
        <source>A new version of the application (%1) is ready to download.</source>
        <translation>Uma nova versão da aplicação (%1) está pronta para transferir.</translation>
    </message>
    <message>
        <source>Remind me later</source>
        <translation>Lembrar-me mais tarde</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>A transferir...</translation>
    </message>
    <message>
        <source>Cancel download</source>
        <translation>Cancelar transferência</translation>
    </message>
</context>
<context>
    <name>AutoUpdateWidgetImpl</name>
    <message>
        <source>New version available</source>
        <translation>Nova versão disponível</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>Falha na transferência</translation>
    </message>
    <message>
        <source>ERROR</source>
        <translation>ERRO</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>Download cancelled</source>
        <translation>Transferência cancelada</translation>
    </message>
    <message>
        <source>A mandatory update was cancelled</source>
        <translation>Foi cancelada uma atualização obrigatória</translation>
    </message>
    <message>
        <source>Exit application</source>
        <translation>Sair da aplicação</translation>
    </message>
    <message>
        <source>Click continue to resume sign in</source>
        <translation>Clique em continuar para retomar o início de sessão</translation>
    </message>
    <message>
        <source>Download complete</source>
        <translation>Transferência concluída</translation>
    </message>
    <message>
        <source>A new version is ready to be installed</source>
        <translation>Uma nova versão está pronta para ser instalada</translation>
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
        <translation>Correio de voz</translation>
    </message>
    <message>
        <source>My Call Pickup</source>
        <translation>Atender a minha chamada</translation>
    </message>
    <message>
        <source>Group Call Pickup</source>
        <translation>Atender chamada do grupo</translation>
    </message>
</context>
<context>
    <name>CallTransferWidget</name>
    <message>
        <source>Filter contacts by name or number</source>
        <translation>Filtrar contactos por nome ou número</translation>
    </message>
    <message>
        <source>Active calls (%1)</source>
        <translation>Chamadas ativas (%1)</translation>
    </message>
    <message>
        <source>All contacts</source>
        <translation>Todos os contactos</translation>
    </message>
    <message>
        <source>All contacts (%1)</source>
        <translation>Todos os contactos (%1)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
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
        <translation>Atender a chamada</translation>
    </message>
    <message>
        <source>Toggle hold</source>
        <translation>Pôr ou retirar de espera</translation>
    </message>
    <message>
        <source>Toggle microphone mute</source>
        <translation>Silenciar ou ativar o microfone</translation>
    </message>
    <message>
        <source>Hangup</source>
        <translation>Desligar</translation>
    </message>
    <message>
        <source>More options</source>
        <translation>Mais opções</translation>
    </message>
    <message>
        <source>Recall</source>
        <translation>Voltar a ligar</translation>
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
            <numerusform>%n chamada perdida</numerusform>
            <numerusform>%n chamadas perdidas</numerusform>
        </translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Desconhecido</translation>
    </message>
</context>
<context>
    <name>ContactSelectionModel</name>
    <message>
        <source>First Name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>Last Name</source>
        <translation>Apelido</translation>
    </message>
    <message>
        <source>Phone number</source>
        <translation>Número de telefone</translation>
    </message>
    <message>
        <source>Invalid contact:</source>
        <translation>Contacto inválido:</translation>
    </message>
    <message>
        <source>must have at least one number or email address</source>
        <translation>tem de ter pelo menos um número ou endereço de correio eletrónico</translation>
    </message>
    <message>
        <source>invalid fixed number</source>
        <translation>número fixo inválido</translation>
    </message>
    <message>
        <source>invalid mobile number</source>
        <translation>número de telemóvel inválido</translation>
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
        <translation>&lt; &amp;Anterior</translation>
    </message>
    <message>
        <source>&amp;Next &gt;</source>
        <translation>&amp;Seguinte &gt;</translation>
    </message>
    <message>
        <source>&amp;Save contacts</source>
        <translation>&amp;Guardar contactos</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Concluído</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Save CSV example</source>
        <translation>Guardar exemplo CSV</translation>
    </message>
</context>
<context>
    <name>SelectCsvPage</name>
    <message>
        <source>Select a CSV file</source>
        <translation>Selecione um ficheiro CSV</translation>
    </message>
    <message>
        <source>Please select a file with up to %1 contacts.
An example of the supported format can be seen below.</source>
        <translation>Selecione um ficheiro com até %1 contactos.
Pode ver abaixo um exemplo do formato suportado.</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Procurar</translation>
    </message>
    <message>
        <source>Comma-Separated Values (*.csv)</source>
        <translation>Valores separados por vírgulas (*.csv)</translation>
    </message>
    <message>
        <source>Save file</source>
        <translation>Guardar ficheiro</translation>
    </message>
</context>
<context>
    <name>SelectContactsPage</name>
    <message>
        <source>Select All</source>
        <translation>Selecionar tudo</translation>
    </message>
    <message>
        <source>Deselect All</source>
        <translation>Desmarcar tudo</translation>
    </message>
    <message numerus="yes">
        <source>%n contacts selected</source>
        <translation>
            <numerusform>%n contacto selecionado</numerusform>
            <numerusform>%n contactos selecionados</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CsvFinishPage</name>
    <message numerus="yes">
        <source>%n contact(s) saved!</source>
        <translation>
            <numerusform>%n contacto guardado!</numerusform>
            <numerusform>%n contactos guardados!</numerusform>
        </translation>
    </message>
    <message>
        <source>Failed to save contacts</source>
        <translation>Não foi possível guardar os contactos</translation>
    </message>
</context>
<context>
    <name>CallsListWidget</name>
    <message>
        <source>Search calls...</source>
        <translation>Pesquisar chamadas...</translation>
    </message>
    <message>
        <source>Show dialpad</source>
        <translation>Mostrar teclado</translation>
    </message>
    <message>
        <source>Call voicemail (new messages waiting)</source>
        <translation>Ligar para o correio de voz (novas mensagens em espera)</translation>
    </message>
    <message>
        <source>Call voicemail</source>
        <translation>Ligar para o correio de voz</translation>
    </message>
    <message>
        <source>Call</source>
        <translation>Ligar</translation>
    </message>
    <message>
        <source>My Call Pickup</source>
        <translation>Atender a minha chamada</translation>
    </message>
    <message>
        <source>Group Call Pickup</source>
        <translation>Atender chamada do grupo</translation>
    </message>
    <message>
        <source>All calls</source>
        <translation>Todas as chamadas</translation>
    </message>
    <message>
        <source>Missed</source>
        <translation>Perdidas</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>Recebidas</translation>
    </message>
    <message>
        <source>Outgoing</source>
        <translation>Efetuadas</translation>
    </message>
    <message>
        <source>Edit contact</source>
        <translation>Editar contacto</translation>
    </message>
    <message>
        <source>Create contact</source>
        <translation>Criar contacto</translation>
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
        <translation>Pesquisar contactos...</translation>
    </message>
    <message>
        <source>Contacts...</source>
        <translation>Contactos...</translation>
    </message>
    <message>
        <source>Call</source>
        <translation>Ligar</translation>
    </message>
    <message>
        <source>Add contact</source>
        <translation>Adicionar contacto</translation>
    </message>
    <message>
        <source>Import contacts from CSV</source>
        <translation>Importar contactos de CSV</translation>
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
        <translation>Tem a certeza?
Esta operação não pode ser anulada!</translation>
    </message>
</context>
<context>
    <name>NoContactsWidget</name>
    <message>
        <source>No contacts found</source>
        <translation>Nenhum contacto encontrado</translation>
    </message>
    <message>
        <source>Press &apos;+&apos; to add.</source>
        <translation>Prima &apos;+&apos; para adicionar.</translation>
    </message>
    <message>
        <source>No contacts available</source>
        <translation>Não há contactos disponíveis</translation>
    </message>
    <message>
        <source>No valid contacts available</source>
        <translation>Não há contactos válidos disponíveis</translation>
    </message>
    <message>
        <source>Use the search field to search for contacts.</source>
        <translation>Utilize o campo de pesquisa para procurar contactos.</translation>
    </message>
    <message>
        <source>Skype for Business is not connected</source>
        <translation>O Skype for Business não está ligado</translation>
    </message>
    <message>
        <source>Sign into Skype for Business to see your contacts.</source>
        <translation>Inicie sessão no Skype for Business para ver os seus contactos.</translation>
    </message>
</context>
<context>
    <name>ContactEditorWidget</name>
    <message>
        <source>Click to choose picture:
 * Smaller than %L1MiB</source>
        <translation>Clique para escolher uma imagem:
 * Inferior a %L1MiB</translation>
    </message>
    <message>
        <source>First name</source>
        <translation>Nome próprio</translation>
    </message>
    <message>
        <source>Last name</source>
        <translation>Apelido</translation>
    </message>
    <message>
        <source>Phone number</source>
        <translation>Número de telefone</translation>
    </message>
    <message>
        <source>E.g.: +123456789</source>
        <translation>Ex.: +123456789</translation>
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
        <translation>Adicionar contacto</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Adicionar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Select an image for the contact</source>
        <translation>Selecione uma imagem para o contacto</translation>
    </message>
    <message>
        <source>Images (*.jpg *.jpeg *.png)</source>
        <translation>Imagens (*.jpg *.jpeg *.png)</translation>
    </message>
    <message>
        <source>Selected image file is too big.
Please select a file smaller than %L1MiB</source>
        <translation>O ficheiro de imagem selecionado é demasiado grande.
Selecione um ficheiro inferior a %L1MiB</translation>
    </message>
    <message>
        <source>Failed to load selected file</source>
        <translation>Não foi possível carregar o ficheiro selecionado</translation>
    </message>
</context>
</TS>
