<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>BrevonWindow</name>
    <message>
        <source>Korvane brevon</source>
        <translation>Korvane Brevon</translation>
    </message>
</context>
</TS>
