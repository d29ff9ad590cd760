// The one place where Windows-1251 bytes become display text and back.
// Every server text and every stored setting passes through here on its way
// to a widget, so nothing is ever shown as raw bytes.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "platform/cp1251.h"

namespace zv::platform {

inline QString FromCp1251(std::string_view bytes) {
  const std::string u = Cp1251ToUtf8(bytes);
  return QString::fromUtf8(u.data(), static_cast<qsizetype>(u.size()));
}

inline std::string ToCp1251(const QString& text) {
  const QByteArray u = text.toUtf8();
  return Utf8ToCp1251(std::string_view(u.constData(), static_cast<std::size_t>(u.size())));
}

}  // namespace zv::platform
