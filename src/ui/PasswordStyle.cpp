/*
 * Answers the two password hints itself, with no mask delay so a typed character is never briefly
 * readable, and forwards other hints.
 */
#include "ui/PasswordStyle.h"

namespace ui {

int PasswordStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returnData) const
{
    if (hint == SH_LineEdit_PasswordCharacter)
        return '*';
    if (hint == SH_LineEdit_PasswordMaskDelay)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace ui
