// The progress dialog: shown, changed and closed only by the workflow.
#include "workflow/workflow.h"
#include "res/resource.h"

HWND ghInfoDlg = NULL;

void ShowInfoDialog(HWND hOwner)
{
    if (!IsWindow(ghInfoDlg)) {
        ghInfoDlg = CreateDialogParamA(ghInstance, MAKEINTRESOURCEA(IDD_INFO_DIALOG), hOwner, InfoDlgProc, 0);
        SetWindowTextA(ghInfoDlg, INFO_DIALOG_CAPTION);
        SetWindowTextA(GetDlgItem(ghInfoDlg, IDC_INFO_TEXT), INFO_WAITING_TEXT);
    }
    Vantrel_SetWindowToForeground(ghInfoDlg);
}

void SetInfoDialogText(LPCSTR lpText)
{
    SetWindowTextA(GetDlgItem(ghInfoDlg, IDC_INFO_TEXT), lpText);
    Vantrel_SetWindowToForeground(ghInfoDlg);
}

void CloseInfoDialog(void)
{
    if (ghInfoDlg != NULL)
        DestroyWindow(ghInfoDlg);
}

// Takes every command as handled without acting on it: Esc, Enter and a
// close request leave the dialog open.  Only the workflow closes it.
// When the dialog is gone its handle is forgotten: the platform may give the
// same value to another program's window later.
INT_PTR CALLBACK InfoDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG:
    case WM_COMMAND:
        return TRUE;
    case WM_NCDESTROY:
        if (hDlg == ghInfoDlg)
            ghInfoDlg = NULL;
        return FALSE;
    default:
        return FALSE;
    }
}
