#pragma once
#include <QProxyStyle>

namespace ui {

/// Shows every character of a password box as "*", whatever the desktop style would draw.
class PasswordStyle : public QProxyStyle
{
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

} // namespace ui
