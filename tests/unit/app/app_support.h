// Helpers of the converter's tests.
#pragma once

#include <QString>
#include <ostream>

// gtest prints QString values as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
