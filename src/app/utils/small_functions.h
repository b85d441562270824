#pragma once

#include <QString>

// True when the text is four dot-separated integers from 0 to 255. Each part reads like an
// integer literal: surrounding white space, a sign, leading zeros and a 0x prefix are allowed.
bool isValidIPv4(const QString& text);

// The first dotted quad anywhere in the text when it is a valid IPv4 address, else "".
QString getIPv4FromString(const QString& text);
