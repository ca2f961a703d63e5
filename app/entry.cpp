// Process entry of the Windows build.  The C runtime initialises itself and
// calls main; the program's own start-up code takes over from there.
#include "app/app.h"

int main(void)
{
    return StartProgram();
}

// The program does no floating-point arithmetic.  The runtime's own handler
// of math errors prints its messages to the console, which a GUI program
// has not; this one leaves every math error to the caller, and keeps the
// runtime's messages out of the program.
struct _exception;
extern "C" int __cdecl _matherr(struct _exception *pException)
{
    return 0;
}
