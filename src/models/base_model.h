#pragma once

// Common base of the records exchanged with the service. It has no fields of its own.
class TarnwickBaseModel {
public:
    virtual ~TarnwickBaseModel() = default;
};
