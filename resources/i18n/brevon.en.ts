<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>CsvFinishPage</name>
    <message numerus="yes">
        <source>%n contact(s) saved!</source>
        <translation>
            <numerusform>%n contact saved!</numerusform>
            <numerusform>%n contacts saved!</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ErrorLogController</name>
    <message>
        <source>LOGIN_ERR_SERVICE_UNAVAILABLE</source>
        <translation>Login service unavailable. Please try again later.</translation>
    </message>
    <message>
        <source>LOGIN_ERR_INVALID_CREDENTIALS</source>
        <translation>Wrong credentials. Please verify your username and password.</translation>
    </message>
    <message>
        <source>OPERATOR_ERR_INVALID_CONFIG</source>
        <translation>Invalid operator configuration</translation>
    </message>
</context>
<context>
    <name>ErrorLogModel</name>
    <message numerus="yes">
        <source>Imported %n contacts from a CSV file</source>
        <translation>
            <numerusform>Imported %n contact from a CSV file</numerusform>
            <numerusform>Imported %n contacts from a CSV file</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>LoggedInWidget</name>
    <message numerus="yes">
        <source>%n new message(s)</source>
        <translation>
            <numerusform>%n new message</numerusform>
            <numerusform>%n new messages</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 (after %n ring(s))</source>
        <translation>
            <numerusform>%1 (after %n ring)</numerusform>
            <numerusform>%1 (after %n rings)</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SingleCallWidget</name>
    <message numerus="yes">
        <source>%n Missed call(s)</source>
        <translation>
            <numerusform>%n Missed call</numerusform>
            <numerusform>%n Missed calls</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SelectContactsPage</name>
    <message numerus="yes">
        <source>%n contacts selected</source>
        <translation>
            <numerusform>%n contact selected</numerusform>
            <numerusform>%n contacts selected</numerusform>
        </translation>
    </message>
</context>
</TS>
