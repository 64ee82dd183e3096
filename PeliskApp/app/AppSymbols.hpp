#pragma once
// The icon drawn for a symbol name.
#include <QIcon>
#include <QString>

namespace pelisk {

QIcon appSymbolIcon(const QString& name);

}  // namespace pelisk
