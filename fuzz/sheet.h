#pragma once
// The sheet harnesses: an input read as a class list of one kind, its sheets and titles matched
// as the import window does; a refusal (ESheetError) is an answer, anything else a fault.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

namespace fuzz {

void ReadAsSheet(const std::uint8_t* data, std::size_t size, const QString& name);

// The rows of a typical class list, for the seeds.
QList<QStringList> ListRows();

}  // namespace fuzz
