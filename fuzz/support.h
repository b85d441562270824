#pragma once

#include "shared/common.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// A failed check is a finding: print it and abort, so that libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            fuzzFail(#cond, __FILE__, __LINE__);                                                             \
    } while (0)

[[noreturn]] void fuzzFail(const char* what, const char* file, int line);

// The application object and a silent logger, made once per process.
void fuzzInit();

inline QByteArray fuzzBytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Decodes outside JSON the way the client decodes a received line: fails like Json::parse on
// text that is not JSON, and with JsonTooDeepError past the depth limit.
Json parseOutsideJson(const QByteArray& bytes);
