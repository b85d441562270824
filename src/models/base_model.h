#pragma once

#include "shared/common.h"

#include <QByteArray>

// Common base of the records exchanged with the service. It has no fields of its own.
class TarnwickBaseModel {
public:
    virtual ~TarnwickBaseModel() = default;
};

// A JSON value kept as its compact text and decoded again when asked for: the same value, every
// member in its order and every number exact. Records held by the thousand (the node lists) take
// a fraction of the memory of the decoded value this way, and their copies share the text.
class CompactJson {
public:
    CompactJson() = default;
    explicit CompactJson(const Json& value)
        : _text(QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::strict))) {}

    Json value() const {
        return _text.isEmpty() ? Json() : Json::parse(_text.constBegin(), _text.constEnd());
    }

private:
    QByteArray _text;
};
