// Resource identifiers, shared by the resource script and the code.
#ifndef QUORVEL_RESOURCE_H
#define QUORVEL_RESOURCE_H

#define IDI_MAIN 101
#define IDD_INFO_DIALOG 102
#define IDC_INFO_TEXT 1000
#ifndef IDC_STATIC
#define IDC_STATIC -1
#endif

#endif
