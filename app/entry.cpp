// Process entry of the Windows build.  The C runtime initialises itself and
// calls main; the program's own start-up code takes over from there.
#include "app/app.h"

int main(void)
{
    return StartProgram();
}
