# Writes INPUT to OUTPUT with each paragraph's lines joined into one, for a
# text box that wraps by itself, such as the installer's licence page:
#   cmake -DINPUT=<file> -DOUTPUT=<file> -P UnwrapParagraphs.cmake
# Paragraphs stay apart by an empty line; lines end in CR LF.
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(STRIP "${text}" text)
# A paragraph break becomes a CR, which the text holds nowhere else now.
string(REGEX REPLACE "\n([ \t]*\n)+" "\r" text "${text}")
string(REPLACE "\n" " " text "${text}")
string(REPLACE "\r" "\r\n\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}\r\n")
