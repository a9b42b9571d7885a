#pragma once
// What every harness shares: a private folder for the files it hands to a reader, and the seeds
// each harness makes with the program's own writers when FUZZ_SEEDS names a folder.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace fuzz {

// The harness's own folder, made once (removed when the process ends).
QString Scratch();
// Writes the input to `name` in Scratch() and gives its path.
QString WriteInput(const std::uint8_t* data, std::size_t size, const QString& name);
// Writes bytes to `dir`/`name`; aborts when it cannot.
void WriteFile(const QString& dir, const QString& name, const QByteArray& bytes);

// Copies a file of the source tree (a fixture made for this project) into `dir` as a seed.
void CopySeed(const QString& dir, const QString& fromTree);

// From LLVMFuzzerInitialize: with FUZZ_SEEDS set, calls `make` with that folder and exits.
void MakeSeedsWhenAsked(void (*make)(const QString& dir));

}  // namespace fuzz
