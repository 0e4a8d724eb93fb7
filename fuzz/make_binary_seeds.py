#!/usr/bin/env python3
"""Writes the fuzz seed inputs that are not text (NUL bytes, binary framing) into a folder:
make_binary_seeds.py OUTDIR gives OUTDIR/<harness>/<input>. The repository keeps them here as
hex so that it holds only text; the build writes them into its tree, and the corpus replay and
scripts/fuzz.sh read that folder beside fuzz/corpus/<harness>/. Each input's bytes are exactly
the ones given; a changed input is written again, and a folder holds only the inputs listed."""

import os
import struct
import sys


def tlv(record_type, value, length=None):
    """One call-centre TLV record: 16-bit big-endian type and length, the length counting the
    4 header bytes (or the length field given)."""
    if length is None:
        length = len(value) + 4
    return struct.pack(">HH", record_type, length) + value


DOCUMENT = (b'<?xml version="1.0"?><oc:OCDocument xmlns:oc="urn:ocapi:1.0" '
            b'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><oc:header><oc:version>1.0'
            b'</oc:version><oc:invokeId>1</oc:invokeId></oc:header><oc:body><oc:response><oc:status>'
            b'<oc:requestResult>200</oc:requestResult></oc:status></oc:response></oc:body></oc:OCDocument>')

SEEDS = {
    "NumberParsingFuzz": {
        # base 2 (selector byte 0), "1011"
        "n04": bytes.fromhex("00313031 31"),
    },
    "TextConversionFuzz": {
        # "before", a NUL, "after é": text with a NUL inside
        "nul": bytes.fromhex("6265666f 72650061 66746572 20c3a9"),
    },
    "ZipExtractionFuzz": {
        # an entry named "/tmp/evil.txt"
        "absolute": bytes.fromhex(
            "504b0304 14000000 0800e891 9a5d0dbe d51a0300 00000100 00000d00 00002f74 6d702f65 76696c2e "
            "74787433 0200504b 01021403 14000000 0800e891 9a5d0dbe d51a0300 00000100 00000d00 00000000 "
            "00000000 00008001 00000000 2f746d70 2f657669 6c2e7478 74504b05 06000000 00010001 003b0000 "
            "002e0000 000000 "
        ),
        # entries "..\evil.txt" and "dir\f.txt"
        "backslash": bytes.fromhex(
            "504b0304 14000000 0800e891 9a5d0dbe d51a0300 00000100 00000b00 00002e2e 5c657669 6c2e7478 "
            "74330200 504b0304 14000000 0800e891 9a5d9b8e d26d0300 00000100 00000900 00006469 725c662e "
            "74787433 0600504b 01021403 14000000 0800e891 9a5d0dbe d51a0300 00000100 00000b00 00000000 "
            "00000000 00008001 00000000 2e2e5c65 76696c2e 74787450 4b010214 03140000 000800e8 919a5d9b "
            "8ed26d03 00000001 00000009 00000000 00000000 00000080 012c0000 00646972 5c662e74 7874504b "
            "05060000 00000200 02007000 00005600 00000000 "
        ),
        # "ok.txt", then "../evil.txt"
        "dotdot": bytes.fromhex(
            "504b0304 14000000 0800e891 9a5db7ef dc830300 00000100 00000600 00006f6b 2e747874 33040050 "
            "4b030414 00000008 00e8919a 5d0dbed5 1a030000 00010000 000b0000 002e2e2f 6576696c 2e747874 "
            "33020050 4b010214 03140000 000800e8 919a5db7 efdc8303 00000001 00000006 00000000 00000000 "
            "00000080 01000000 006f6b2e 74787450 4b010214 03140000 000800e8 919a5d0d bed51a03 00000001 "
            "0000000b 00000000 00000000 00000080 01270000 002e2e2f 6576696c 2e747874 504b0506 00000000 "
            "02000200 6d000000 53000000 0000 "
        ),
        # a file "a", then "a/b" through it
        "fileinway": bytes.fromhex(
            "504b0304 14000000 0800e891 9a5db7ef dc830300 00000100 00000100 00006133 0400504b 03041400 "
            "00000800 e8919a5d 0dbed51a 03000000 01000000 03000000 612f6233 0200504b 01021403 14000000 "
            "0800e891 9a5db7ef dc830300 00000100 00000100 00000000 00000000 00008001 00000000 61504b01 "
            "02140314 00000008 00e8919a 5d0dbed5 1a030000 00010000 00030000 00000000 00000000 00800122 "
            "00000061 2f62504b 05060000 00000200 02006000 00004600 00000000 "
        ),
        # "a.txt", the folder "docs/" and "docs/b.txt", deflated
        "plain": bytes.fromhex(
            "504b0304 14000000 0800e891 9a5d86a6 10360700 00000500 00000500 0000612e 747874cb 48cdc9c9 "
            "0700504b 03041400 00000800 e8919a5d 00000000 02000000 00000000 05000000 646f6373 2f030050 "
            "4b030414 00000008 00e8919a 5de6c941 3b0b0000 00e80300 000a0000 00646f63 732f622e 747874ab "
            "a81805a3 60140c77 0000504b 01021403 14000000 0800e891 9a5d86a6 10360700 00000500 00000500 "
            "00000000 00000000 00008001 00000000 612e7478 74504b01 02140314 00000008 00e8919a 5d000000 "
            "00020000 00000000 00050000 00000000 00000010 00fd412a 00000064 6f63732f 504b0102 14031400 "
            "00000800 e8919a5d e6c9413b 0b000000 e8030000 0a000000 00000000 00000000 80014f00 0000646f "
            "63732f62 2e747874 504b0506 00000000 03000300 9e000000 82000000 0000 "
        ),
        # "s.txt" stored without compression
        "stored": bytes.fromhex(
            "504b0304 14000000 0000e891 9a5d0bf9 43560600 00000600 00000500 0000732e 74787473 746f7265 "
            "64504b01 02140314 00000000 00e8919a 5d0bf943 56060000 00060000 00050000 00000000 00000000 "
            "00800100 00000073 2e747874 504b0506 00000000 01000100 33000000 29000000 0000 "
        ),
        # a symbolic link "link" to "../outside"
        "symlink": bytes.fromhex(
            "504b0304 14000000 00000000 21000650 fdf00a00 00000a00 00000400 00006c69 6e6b2e2e 2f6f7574 "
            "73696465 504b0102 14031400 00000000 00002100 0650fdf0 0a000000 0a000000 04000000 00000000 "
            "00000000 ffa10000 00006c69 6e6b504b 05060000 00000100 01003200 00002c00 00000000 "
        ),
        # "out/evil.txt", where "out" is a link to a folder outside
        "throughlink": bytes.fromhex(
            "504b0304 14000000 0800e891 9a5d0dbe d51a0300 00000100 00000c00 00006f75 742f6576 696c2e74 "
            "78743302 00504b01 02140314 00000008 00e8919a 5d0dbed5 1a030000 00010000 000c0000 00000000 "
            "00000000 00800100 0000006f 75742f65 76696c2e 74787450 4b050600 00000001 0001003a 0000002d "
            "00000000 00 "
        ),
    },
    "DialogInfoFuzz": {
        # the document in UTF-16 with its byte order mark, and one with a NUL inside the state
        "utf16": b"\xff\xfe" + "<dialog-info><dialog><state>early</state></dialog></dialog-info>".encode("utf-16-le"),
        "nul": b"<dialog-info><dialog><state>early\x00</state></dialog></dialog-info>",
    },
    "MessageSummaryFuzz": {
        # ill-formed UTF-8: an overlong "y" (C1 B9) and "<" (E0 80 BC), a surrogate (ED A0 80),
        # code points past U+10FFFF (F4 90 80 80, F7 BF BF BF), a cut sequence at the end (E2 82)
        "ill-formed": bytes.fromhex(
            "4d657373 61676573 2d576169 74696e67 3a20c1b9 65730d0a e080bc ed a080 f4908080 f7bfbfbf e282"),
    },
    "OcpTlvFuzz": {
        # one document record, as the server sends it
        "document": tlv(2, DOCUMENT),
        # an empty record, a record of another type, then a document cut by the end of the stream
        "mixed": tlv(2, b"") + tlv(7, b"\x00\x01\xff") + tlv(2, DOCUMENT)[:40],
        # two records, then a length field below the header size: the link ends
        "broken": tlv(2, b"<a/>") + tlv(3, b"x") + tlv(2, b"", length=3) + tlv(2, b"<never/>"),
    },
    "SipMessageFuzz": {
        # RFC 4475 3.1.1.2, wide range of valid characters: its To display name holds BEL, NUL and DEL
        "intmeth": (
            b"!interesting-Method0123456789_*+`.%indeed'~ sip:1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*:&it+has=1,weird!*pas$wo~d_too.(doesn't-it)@example.com SIP/2.0\r\n"
            b"Via: SIP/2.0/TCP host1.example.com;branch=z9hG4bK-.!%66*_+`'~\r\n"
            b'To: "BEL:\\\x07 NUL:\\\x00 DEL:\\\x7f" <sip:1_unusual.URI~(to-be!sure)&isn\'t+it$/crazy?,/;;*@example.com>\r\n'
            b'From: token1~` token2\'+_ token3*%!.- <sip:mundane@example.com>;fromParam\'\'~+*_!.-%="\xd1\x80\xd0\xb0\xd0\xb1\xd0\xbe\xd1\x82\xd0\xb0\xd1\x8e\xd1\x89\xd0\xb8\xd0\xb9";tag=_token~1\'+`*%!-.\r\n'
            b'Call-ID: intmeth.word%ZK-!.*_+\'@word`~)(><:\\/"][?}{\r\n'
            b"CSeq: 139122385 !interesting-Method0123456789_*+`.%indeed'~\r\n"
            b'Max-Forwards: 255\r\n'
            b"extensionHeader-!.%*+_`'~:\xef\xbb\xbf\xe5\xa4\xa7\xe5\x81\x9c\xe9\x9b\xbb\r\n"
            b'Content-Length: 0\r\n'
            b'\r\n'
        ),
        # found by fuzzing: a header block the parser rejects after reading part of it (the refusal
        # measured the block from the wrong start)
        "parse-failure-after-partial-read": bytes.fromhex(
            "4f5054494f4e53207369703a75736572406578616d706c652e636f6d205349502f322e300d0a546f3a207369703a7573"
            "6572406578616d706c652e636f6d0d0a46726f6d3a205245474953544552207369703a6578616d704f5054494f4e5320"
            "7369703a75736572406578616d706c652e636f6d205349502f322e300d0a5669613a205349502f322e302f5544502068"
            "6f7374352e6578616d706c652e6e654f4e530d0a436f6e74656e742d4c656e6774683a2031330d0a4d61782d466f7277"
            "617264733a2036300d0a436f6e74ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
            "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
            "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff656e742d4c656e6774683a2035"
            "0d0a436f6e0d0a0d0a74656e742d547970653a20746578742f706c61696e0d0a0d0a546c652e636f6d205349502f322e"
            "300d0a546f3a207369703a75736572406578616d706c652e636f6d0d0a46726f6d3a207369703a75736572406578616d"
            "706c652e636f6d3b7461673d380d0a4d61782d466f7277617264733a2037300d0a43616c6c2d49443a20726567657363"
            "72742e6b3334356173726c3366646276403139322e302e322e310d0a435365713a203134333938323334205245474953"
            "5445520d0a5669613a205349502f322e302f55445020686572652773206e6f2077617920746f206b6e6f7720686f770d"
            "0a0d0a79206f63746574732061686f7374352e6578616d706c652e636f6d3b6272616e63683d7a39684734624b6b646a"
            "75770d0a4d3a203c7369703a75736572406578616d706c652e636f6d3f7369703a63616c6c6572406578616d706c652e"
            "6e65743b7461673d336768736434310d0a43616c6c2d49443a207a65726f6d662e6a666173646c666e6d326f326c3433"
            "723575306173646661730d0a43536571526f7574653d2533437369703a7369702e6578616d706c652e636f6d2533453e"
            "0d0a4c3a300d0a0d0a3a203339323334333231204f5054494f4e530d0a5669613a205349502f327265202e302f554450"
            "20686f7374312e6578616d706c652e616f6d3b6272616e6368737570706f73656420746f20626520683d7a3968473462"
            "4b6a646a757732333439690d0a4d61782d466f7277617264733a20300d0a436f6e74656e742d4c656e65726774683a20"
        ),
        # found by fuzzing: a request whose Call-ID did not parse as one, without an RFC 3261 branch
        "untyped-call-id": bytes.fromhex(
            "4f5054494f4e53207369703a75736572406578616d706c652e636f6d205349502f322e300d0a546f3a207369703a7573"
            "6572406578616d706c652e636f6d0d0a46726f6d3a205245474953544552207369703a6578616d704f5054494f4e5320"
            "7369703a75736572406578616d706c652e636f6d205349502f322e300d0a5669613a205349502f322e302f5544502068"
            "6f7374352e6578616d706c652e6e654f4e530d0a436f6e74656e742d4c656e6774683a2031330d0a4d61782d466f7277"
            "617264733a2036300d0a436f6e74ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
            "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
            "ffffffffffffffffffffffffffffffffffffffff5349502f322e3020313030200d0a5632336e64660d0a435365713a20"
            "333520494e564954450d0a46726f6d3a203c7369703a75736572406578616d706c652e636f6d3e3b7461673d3339616e"
            "736669330d0a546f3a203c7369703a75736572406578616d706c652e6564753e3b7461673d3930326a6e646e6b65330d"
            "0a436f6e74656e742d4c656e6774683a20300d0a436f6e746163743a203c7369703a7573657240686f73743130352e65"
            "78616d706c652e636f6d3e0d0a0d0a322e302e322e310d0a435365713a2031343339383233342052454749535445520d"
            "0b5669613a205349502f322e302f55445020686572652773206e6f2077617920746f206b6e6f7720686f77206d616e79"
            "206f63746574732061686f7374352e6578616d706c652e636f6d3b6272616e63683d7a39684734624b6b646a75770d0a"
            "4d3a203c7369703a75736572406578616d706c652e636f6d3f7369703a63616c6c6572406578616d706c652e6e65743b"
            "7461673d336768736434310d0a43616c6c2d49443a207a65726f6d662e6a666173646c666e6d326f326c343372357530"
            "6173646661730d0a43536571526f7574653d2533437369703a7369702e6578616d706c652e636f6d2533453e0d0a4c3a"
            "300d0a0d0a3a203339323334333231204f5054494f4e530d0a5669613a205349502f327265202e302f55445020686f73"
            "74312e6578616d706c652e616f6d3b6272616e6368737570706f73656420746f20626520683d7a39684734624b6b646a"
            "757732333439690d0a4d61782d466f7277617264733a20300d0a436f6e74656e742d4c656e65726774683a20"
        ),
        # found by fuzzing: a request without an RFC 3261 branch whose To holds no SIP URI
        "rfc2543-branch-to-absolute-uri": bytes.fromhex(
            "4d455353414745207369703a6b756d696b6f406578616d706c652e6f7267205349502f322e300d0a5669613a20534950"
            "2f322e302f554450203132372e302e302e313a353037303b6272616e63683d7a39684734622d4b6438373534332d3464"
            "61646530366430626462313165652d312d2d6438373534332d3b72706f72740d0a4d61782d466f7277617264733a2037"
            "300d0a526f7574653a203c7369703a3132372e302e302e313a353038303e0d0a4964656e746974793a2072356d777265"
            "4c757944525942692f305469507745735933724556736b2f4732577868675456315046376848754c494b305957564b5a"
            "684b76394d6a38556558716b4d56626e5671333743442b3831336776596a634255615a6e67516d586339574e5a53444e"
            "47437a412b66576c394d45554857495a6f3143654a656264592f586c674b655461304f6c7671307274373051356a6953"
            "6662714d4a6d5146746565697655686b4d575955413d0d0a436f6e746163743a203c7369703a666c7566667940313237"
            "2e302e302e313a353037303e0d0a546f3a203c736931703a6b756d696b6f406578616d706c652e6f72673e0d0a46726f"
            "6d3a203c7369703a666c75666679406578616d706c652e636f6d3e3b7461673d32666230646363390d0a43616c6c2d49"
            "443a2033643934383561643063343938353962405a6d78315a6d5a354c573168597930784e69357362324e6862412e2e"
            "0d0a435365713a2031204d4553534147450d0a436f6e74656e742d5472616e736665722d456e636f64696e673a206269"
            "6e6172790d0a436f6e74656e742d547970653a206d756c7469706172742f6d697865643b626f756e646172793d376139"
            "636265633032636565663635350d0a446174653a205361742c203135204f637420323030352030343a34343a35362047"
            "4d540d0a55736572d24167656e743a20534950696d702e6f72672f302e322e352028637572736573290d0a436f6e7465"
            "6e742d4c656e6774683a203232370d0a0d0a2d2d376139636265633032636565663635350d0a436f6e74656e742d5479"
            "70653a20746578742f706c61696e0d0a436f6e74656e742d5472616e736665722d456e636f64696e673a2062696e6172"
            "790d0a0d0a48656c6c6f0d0a2d2d376139636265633032636565663635350d0a436f6e74656e742d547970653a206170"
            "706c69636174696f6e2f6f637465742d73747265616d0d0a436f6e74316e742d5472616e736665722d456e636f64696e"
            "673a2062696e6172790d0a0d0a30523006092a864886f70d010702a0820d0a2d2d376139636265633032636565663635"
            "352d2d0d0a"
        ),
        # an OPTIONS whose header block holds a NUL byte before its end
        "nul-in-header": (
            b'OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\n'
            b'Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bKnul1;rport\r\n'
            b'From: <sip:probe@127.0.0.1>;tag=n1\r\n'
            b'To: <sip:alice@127.0.0.1>\r\n'
            b'Call-ID: nul\x00byte@127.0.0.1\r\n'
            b'CSeq: 1 OPTIONS\r\n'
            b'Max-Forwards: 70\r\n'
            b'Content-Length: 0\r\n'
            b'\r\n'
        ),
        # a MESSAGE whose body holds NUL bytes (legal in a body)
        "nul-in-body": (
            b'MESSAGE sip:alice@127.0.0.1 SIP/2.0\r\n'
            b'Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bKnul2;rport\r\n'
            b'From: <sip:probe@127.0.0.1>;tag=n2\r\n'
            b'To: <sip:alice@127.0.0.1>\r\n'
            b'Call-ID: nulbody@127.0.0.1\r\n'
            b'CSeq: 1 MESSAGE\r\n'
            b'Max-Forwards: 70\r\n'
            b'Content-Type: application/octet-stream\r\n'
            b'Content-Length: 6\r\n'
            b'\r\n'
            b'a\x00b\x00c\x00'
        ),
    },
}


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_binary_seeds.py OUTDIR\n")
        return 2
    root = sys.argv[1]
    for harness, inputs in SEEDS.items():
        folder = os.path.join(root, harness)
        os.makedirs(folder, exist_ok=True)
        for stale in set(os.listdir(folder)) - set(inputs):
            os.remove(os.path.join(folder, stale))
        for name, data in inputs.items():
            path = os.path.join(folder, name)
            try:
                with open(path, "rb") as existing:
                    if existing.read() == data:
                        continue
            except FileNotFoundError:
                pass
            with open(path, "wb") as output:
                output.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
