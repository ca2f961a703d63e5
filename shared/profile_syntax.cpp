// The line grammar of a profile file; see profile_syntax.h.
#include "shared/profile_syntax.h"

#include <string.h>

// Splits profile text into classified lines without copying: each result points into the caller's
// bytes, which must outlive it. A caller first asks for the encoding, decodes UTF-16LE if needed,
// then calls NextProfileLine with each returned position until the limit. Names keep their case
// and are folded only when compared.
static int IsProfileBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The begin-before-end tests come first, so an all-blank range ends up empty instead of crossing
// over.
static void TrimProfileBlanks(const char **ppBegin, const char **ppEnd)
{
    while (*ppBegin < *ppEnd && IsProfileBlank(**ppBegin)) {
        ++*ppBegin;
    }
    while (*ppEnd > *ppBegin && IsProfileBlank((*ppEnd)[-1])) {
        --*ppEnd;
    }
}

char ProfileFold(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c + ('a' - 'A')) : c;
}

int IsSameProfileName(const char *pName, const char *pNameEnd, const char *lpText)
{
    size_t i;
    size_t cchName = (size_t)(pNameEnd - pName);

    for (i = 0; i < cchName; i++) {
        // Stopping at the terminator keeps the read inside lpText when it is the shorter one.
        if (!lpText[i] || ProfileFold(pName[i]) != ProfileFold(lpText[i])) {
            return 0;
        }
    }
    // Rejects a mere prefix: "Key" against "Keypad" stops at i = 3, where 'p' remains.
    return lpText[i] == 0;
}

int ProfileEncoding(const unsigned char *pData, size_t cbData)
{
    if (cbData >= 2 && pData[0] == 0xFF && pData[1] == 0xFE) {
        return PROFILE_ENCODING_UTF16LE;
    }
    if (cbData >= 3 && pData[0] == 0xEF && pData[1] == 0xBB && pData[2] == 0xBF) {
        return PROFILE_ENCODING_UTF8_BOM;
    }
    return PROFILE_ENCODING_BYTES;
}

size_t ProfileDecodeUtf16(const unsigned char *pData, size_t cbData, char *pOut)
{
    size_t i;
    size_t cchOut = 0;
    unsigned int uUnit;

    // Starts behind the mark and needs both bytes of a unit: 7 bytes give units at 2 and 4 only.
    for (i = 2; i + 1 < cbData; i += 2) {
        uUnit = (unsigned int)pData[i] | ((unsigned int)pData[i + 1] << 8);
        pOut[cchOut++] = uUnit <= 0xFF ? (char)uUnit : '?';
    }
    return cchOut;
}

const char *NextProfileLine(const char *p, const char *pLimit, PROFILE_LINE *pLine)
{
    const char *pEnd;
    const char *pNext;
    const char *pCut;
    const char *pClose;
    const char *pEquals;
    const char *q;

    // The line end: the first LF or CR; CRLF counts as one.
    pEnd = p;
    while (pEnd < pLimit && *pEnd != '\n' && *pEnd != '\r') {
        pEnd++;
    }
    pNext = pEnd;
    if (pNext < pLimit) {
        if (*pNext == '\r' && pNext + 1 < pLimit && pNext[1] == '\n') {
            pNext++;
        }
        pNext++;
    }
    // pNext is already fixed, so text behind a NUL is skipped, not read as a new line.
    pCut = (const char *)memchr(p, 0, (size_t)(pEnd - p));
    if (pCut) {
        pEnd = pCut;
    }

    memset(pLine, 0, sizeof(*pLine));
    pLine->pLine = p;
    pLine->pLineEnd = pEnd;
    while (p < pEnd && IsProfileBlank(*p)) {
        p++;
    }
    if (p == pEnd) {
        pLine->nKind = PROFILE_LINE_BLANK;
        return pNext;
    }
    if (*p == ';') {
        pLine->nKind = PROFILE_LINE_COMMENT;
        return pNext;
    }
    if (*p == '[') {
        pClose = NULL;
        // Searching backwards finds the last ']'; "[]" gives an empty name.
        for (q = pEnd; q > p + 1; q--) {
            if (q[-1] == ']') {
                pClose = q - 1;
                break;
            }
        }
        if (pClose) {
            pLine->nKind = PROFILE_LINE_SECTION;
            pLine->pName = p + 1;
            pLine->pNameEnd = pClose;
            TrimProfileBlanks(&pLine->pName, &pLine->pNameEnd);
            return pNext;
        }
        // Falls through to the key test, so "[a=1" is still a key, named "[a".
        pLine->bUnclosedHeader = 1;
    }
    pEquals = (const char *)memchr(p, '=', (size_t)(pEnd - p));
    if (!pEquals) {
        pLine->nKind = PROFILE_LINE_OTHER;
        return pNext;
    }
    pLine->nKind = PROFILE_LINE_KEY;
    pLine->pName = p;
    pLine->pNameEnd = pEquals;
    TrimProfileBlanks(&pLine->pName, &pLine->pNameEnd);
    pLine->pValue = pEquals + 1;
    pLine->pValueEnd = pEnd;
    TrimProfileBlanks(&pLine->pValue, &pLine->pValueEnd);
    // The length test stops a lone quote from counting as both ends. Blanks inside the quotes
    // survive, because trimming came before.
    if (pLine->pValueEnd - pLine->pValue >= 2 && (*pLine->pValue == '"' || *pLine->pValue == '\'') &&
        pLine->pValueEnd[-1] == *pLine->pValue) {
        pLine->pValue++;
        pLine->pValueEnd--;
    }
    return pNext;
}
