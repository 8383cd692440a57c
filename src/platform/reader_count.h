// Book-keeping behind LiveXmlReaderCount: each backend's reader object notes its birth and
// its end here.
#pragma once

namespace pemu::reader_count {
void NoteCreated() noexcept;
void NoteDestroyed() noexcept;
}  // namespace pemu::reader_count
