#pragma once

// Where a sealed value lives: the one address every place that seals or opens a stored text
// uses, and the one way an integrity failure names it.

#include <string>
#include <string_view>

#include "crypto/field_envelope.hpp"
#include "errors/app_error.hpp"
#include "models/fields.hpp"

namespace lumenvine {

// The value in `column` of the row `id` of `table`: what it is sealed to.
constexpr FieldAddress sealed_address(std::string_view table, std::string_view id,
                                      std::string_view column) noexcept {
    return {table, id, column};
}

// A sealed value of a record stored in its own table.
template <class Record>
constexpr FieldAddress sealed_address(std::string_view id, const FieldColumn& column) noexcept {
    return sealed_address(table_of<Record>, id, column.column);
}

// The failure of a value that does not open at its address, named "table/id/column".
inline AppError integrity_error(const FieldAddress& address) {
    std::string record(address.table);
    record.append("/").append(address.row_id).append("/").append(address.column);
    return AppError::integrity_failure(std::move(record));
}

}  // namespace lumenvine
