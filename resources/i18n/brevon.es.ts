<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>BrevonWindow</name>
    <message>
        <source>Korvane brevon</source>
        <translation>Korvane brevon</translation>
    </message></context>
<context>
    <name>HeaderWidget</name>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message></context>
</TS>
