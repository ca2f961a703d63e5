// SETUPAPI subset of the host layer: device information sets, enumeration,
// the hardware-ID property, class installer calls and state changes; for
// QuorvelProbe's listing also the names, the instance ID and the status of
// a device.
//
// Names and values are those of the Windows device installation library.
// The records keep their 32-bit layout, because the system sets cbSize from
// sizeof and the library checks it.
#ifndef QUORVEL_HOST_SETUPAPI_H
#define QUORVEL_HOST_SETUPAPI_H

#include "types.h"

typedef PVOID HDEVINFO;
typedef UINT DI_FUNCTION;

// One device of a device information set.  On 32-bit Windows Reserved is a
// pointer-sized field of 4 bytes and the record is 28 bytes long; the
// library rejects any other cbSize.  The host layer runs as a 64-bit
// process, where a ULONG_PTR would make the record 32 bytes, so Reserved is
// declared as a DWORD here to keep sizeof at 28, as the system's code
// expects.  The host library keeps its own bookkeeping elsewhere.
typedef struct _SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    DWORD Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

typedef struct _SP_CLASSINSTALL_HEADER {
    DWORD cbSize;
    DI_FUNCTION InstallFunction;
} SP_CLASSINSTALL_HEADER, *PSP_CLASSINSTALL_HEADER;

typedef struct _SP_PROPCHANGE_PARAMS {
    SP_CLASSINSTALL_HEADER ClassInstallHeader;
    DWORD StateChange;
    DWORD Scope;
    DWORD HwProfile;
} SP_PROPCHANGE_PARAMS, *PSP_PROPCHANGE_PARAMS;

#ifdef __cplusplus
static_assert(sizeof(SP_CLASSINSTALL_HEADER) == 8, "class-install header in its 32-bit size");
static_assert(sizeof(SP_PROPCHANGE_PARAMS) == 20, "property-change parameters in their 32-bit size");
#endif

// SetupDiGetClassDevsA flags.
#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

// Device registry properties.
#define SPDRP_DEVICEDESC 0x00000000
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_FRIENDLYNAME 0x0000000C

// Registry value types reported for properties.
#ifndef REG_SZ
#define REG_SZ 1
#endif
#ifndef REG_MULTI_SZ
#define REG_MULTI_SZ 7
#endif

// Installation functions.
#define DIF_REMOVE 0x00000005
#define DIF_PROPERTYCHANGE 0x00000012

// State changes and their scope.
#define DICS_ENABLE 0x00000001
#define DICS_DISABLE 0x00000002
#define DICS_PROPCHANGE 0x00000003
#define DICS_START 0x00000004
#define DICS_STOP 0x00000005
#define DICS_FLAG_GLOBAL 0x00000001
#define DICS_FLAG_CONFIGSPECIFIC 0x00000002

// SETUPAPI error codes (customer bit and facility as on Windows).
#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13
#endif
#define ERROR_NO_SUCH_DEVINST 0xE000020BUL
#define ERROR_NO_CLASSINSTALL_PARAMS 0xE0000215UL
#define ERROR_INVALID_CLASS_INSTALLER 0xE000020DUL
#define ERROR_DI_DO_DEFAULT 0xE000020EUL

HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID *ClassGuid, LPCSTR Enumerator, HWND hwndParent,
                                     DWORD Flags);
BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                                  PSP_DEVINFO_DATA DeviceInfoData);
BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet,
                                              PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                              PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                              DWORD PropertyBufferSize, PDWORD RequiredSize);
BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
BOOL WINAPI SetupDiCallClassInstaller(DI_FUNCTION InstallFunction, HDEVINFO DeviceInfoSet,
                                      PSP_DEVINFO_DATA DeviceInfoData);
BOOL WINAPI SetupDiSetClassInstallParamsA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                          PSP_CLASSINSTALL_HEADER ClassInstallParams,
                                          DWORD ClassInstallParamsSize);
BOOL WINAPI SetupDiChangeState(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData);
// The model's instance IDs are "ROOT\HOST\<DevInst as four digits>" unless
// a test gives the device one of its own.
BOOL WINAPI SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                        LPSTR DeviceInstanceId, DWORD DeviceInstanceIdSize, PDWORD RequiredSize);

// The configuration manager's status of a device node (cfgmgr32).
typedef DWORD DEVINST;
typedef DWORD CONFIGRET;
#define CR_SUCCESS 0x00000000
#define CR_NO_SUCH_DEVINST 0x0000000D
#define DN_HAS_PROBLEM 0x00000400
#define CM_PROB_DISABLED 0x00000016
CONFIGRET WINAPI CM_Get_DevNode_Status(ULONG *pulStatus, ULONG *pulProblemNumber, DEVINST dnDevInst, ULONG ulFlags);

#endif
