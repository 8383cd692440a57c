// Book-keeping behind LiveXmlReaderCount: each backend's reader object notes its birth and
// its end here. Test builds only; in the shipped build the calls are empty.
#pragma once

namespace pemu::reader_count {
#if PEMU_TEST_SEAMS
void NoteCreated() noexcept;
void NoteDestroyed() noexcept;
#else
inline void NoteCreated() noexcept {}
inline void NoteDestroyed() noexcept {}
#endif
}  // namespace pemu::reader_count
