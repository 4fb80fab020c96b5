// The definition table of the cinematic script statements: for each statement number, the
// fields the script reader reads, in order, and the kind of value each one holds.
#pragma once

#include <cstdint>

constexpr uint32_t CINE_STATEMENTS = 95;
// The field id that ends a definition ({24, 24, 5} is every definition's last triple).
constexpr uint32_t CINE_FIELD_END = 24;
// The field the reader skips unless its caller asks for it.
constexpr uint32_t CINE_FIELD_OPTIONAL = 23;

struct CineStatementField {
    uint32_t position;
    uint32_t field; // field id
    uint32_t kind;  // value kind, 0 to 4
};
static_assert(sizeof(CineStatementField) == 12);

// The definition of a statement, or null when it has none. Several statements share one
// definition. A statement of CINE_STATEMENTS or more is a fatal assertion.
const CineStatementField* GmCineStatementGet(uint32_t statement);
