// The line grammar of a profile (INI) file as Windows' profile functions
// read it, in one place for the two readers that need it: the host's own
// profile functions (platform/host/profile.cpp) and QuorvelProbe's check of
// a configuration file, which must see the file as Windows does although it
// runs on the real functions.  The system's code never includes this
// header; it reads its file only through GetPrivateProfileStringA/IntA.
//
// The grammar, on the bytes of the file:
// - A file that begins with the UTF-16LE byte-order mark FF FE is text in
//   UTF-16LE; it is turned into single bytes first (ProfileDecodeUtf16).
//   Any other file is taken byte for byte: a UTF-8 byte-order mark is not
//   skipped but is part of the first line, so a section header right
//   behind it is not a header.
// - Lines end in LF, CRLF or a lone CR; the last line needs no line end.
//   A NUL byte ends what counts of its line.
// - Blanks (space, tab) at the start of a line are ignored; a line that is
//   then empty is a blank line, and one whose first other character is ';'
//   is a comment.
// - A line whose first other character is '[' and that holds a ']' is a
//   section header; its name runs from behind the '[' to the LAST ']' of
//   the line and is trimmed of blanks ("[Keypad] ; [old]" names the section
//   "Keypad] ; [old").  A '[' without any ']' makes no header.
// - Any other line that holds '=' is a key: the name is what stands before
//   the first '=', the value what follows it, both trimmed of blanks; a
//   value enclosed in a matching pair of ' or " loses the pair.
// - Every other line is ignored by the reader (kind PROFILE_LINE_OTHER).
// - Keys before the first section header belong to no section.  Section
//   and key names match without regard to ASCII letter case; the first
//   section of a name is the only one consulted, and within it the first
//   key of a name wins.
// Everything is byte-oriented; no locale or code page is involved.
#ifndef QUORVEL_PROFILE_SYNTAX_H
#define QUORVEL_PROFILE_SYNTAX_H

#include <stddef.h>

// How the bytes of a file are to be taken (ProfileEncoding).
#define PROFILE_ENCODING_BYTES 0     // byte for byte, no mark
#define PROFILE_ENCODING_UTF8_BOM 1  // byte for byte; the UTF-8 mark stays in line 1
#define PROFILE_ENCODING_UTF16LE 2   // UTF-16LE behind the mark FF FE

#define PROFILE_LINE_BLANK 0
#define PROFILE_LINE_COMMENT 1
#define PROFILE_LINE_SECTION 2
#define PROFILE_LINE_KEY 3
#define PROFILE_LINE_OTHER 4

typedef struct PROFILE_LINE {
    int nKind;
    // The line without its line end and without what a NUL cuts off.
    const char *pLine;
    const char *pLineEnd;
    // PROFILE_LINE_SECTION: the section name; PROFILE_LINE_KEY: the key
    // name.  Trimmed; otherwise both are null.
    const char *pName;
    const char *pNameEnd;
    // PROFILE_LINE_KEY: the value, trimmed and without its quotes.
    const char *pValue;
    const char *pValueEnd;
    // The line begins with '[' (after blanks) but is no section header.
    int bUnclosedHeader;
} PROFILE_LINE;

int ProfileEncoding(const unsigned char *pData, size_t cbData);

// Turns the UTF-16LE text behind the byte-order mark (cbData bytes from
// the start of the file, mark included) into single bytes in pOut, which
// holds at least cbData / 2 bytes; returns the number written.  A code
// unit up to 0xFF becomes that byte (Latin-1, which is also the ANSI code
// page 1252 for every character a configuration holds); any other becomes
// '?', as a character with no ANSI form does on Windows.  An odd last byte
// is dropped.
size_t ProfileDecodeUtf16(const unsigned char *pData, size_t cbData, char *pOut);

// Classifies the line that begins at p (p < pLimit) and returns the start
// of the next one (pLimit after the last).
const char *NextProfileLine(const char *p, const char *pLimit, PROFILE_LINE *pLine);

// ASCII letter case folding, as the profile functions match names.
char ProfileFold(char c);
// Whether [pName, pNameEnd) and the zero-terminated text are the same name.
int IsSameProfileName(const char *pName, const char *pNameEnd, const char *lpText);

#endif
