// The program's resources as the host build needs them: the progress
// dialog with the two controls the system uses, and the icon.  The real
// template is checked in the built executable under Wine.
#include "resources.h"

#include "res/resource.h"
#include "user.h"

namespace host {

const DialogTemplate *ResourceDialog(int id) {
    static const DialogTemplate info = {
        IDD_INFO_DIALOG,
        WS_POPUP | WS_VISIBLE | WS_CAPTION,
        "",
        {
            {IDC_STATIC, SS_ICON | WS_CHILD | WS_VISIBLE},
            {IDC_INFO_TEXT, SS_LEFT | WS_CHILD | WS_VISIBLE},
        },
    };
    return id == IDD_INFO_DIALOG ? &info : nullptr;
}

bool ResourceHasIcon(int id) { return id == IDI_MAIN; }

}  // namespace host
