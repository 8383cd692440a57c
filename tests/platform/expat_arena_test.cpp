// The per-parse memory of the posix XML reader (the Windows build parses with the
// platform's reader, so this file has nothing to test there).
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/alloc_hook.h"
#include "platform/posix/expat_arena.h"
#include "platform/posix/expat_memory_budget.h"
#include "platform/posix/expat_xml_reader.h"
#include "support/byte_stream.h"
#include "platform/test_seams.h"

namespace pemu {
namespace {

// Fills `size` bytes with a pattern of `seed`, and checks it.
void Fill(void* block, std::size_t size, unsigned seed) {
  auto* p = static_cast<unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(seed + i * 7);
}
bool Holds(const void* block, std::size_t size, unsigned seed) {
  const auto* p = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) {
    if (p[i] != static_cast<unsigned char>(seed + i * 7)) return false;
  }
  return true;
}

TEST(ExpatArena, BlocksKeepTheirBytesThroughGrowthMovesAndTheHeap) {
  CExpatArena arena;
  struct Block {
    void* at;
    std::size_t size;
    unsigned seed;
  };
  std::vector<Block> blocks;
  // More than the chunk holds, in sizes of every alignment, so that later blocks come from
  // the heap; each one grows (the last in place, the others by moving) and some are freed.
  for (unsigned i = 0; i < 200; ++i) {
    const std::size_t size = 1 + (i * 37) % 1500;
    void* block = arena.Allocate(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
    Fill(block, size, i);
    blocks.push_back({block, size, i});
    if (i % 3 == 0) {
      Block& grown = blocks[blocks.size() / 2];
      void* moved = arena.Reallocate(grown.at, grown.size * 2);
      ASSERT_NE(moved, nullptr);
      ASSERT_TRUE(Holds(moved, grown.size, grown.seed)) << i;
      grown.at = moved;
      grown.size *= 2;
      Fill(grown.at, grown.size, grown.seed);
    }
    if (i % 5 == 0) {
      arena.Release(blocks.back().at);
      blocks.pop_back();
    }
  }
  // The largest block grows past the chunk itself.
  void* big = arena.Reallocate(blocks[0].at, 256 * 1024);
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(Holds(big, blocks[0].size, blocks[0].seed));
  blocks[0] = {big, 256 * 1024, 99};
  Fill(big, blocks[0].size, 99);
  for (const Block& b : blocks) EXPECT_TRUE(Holds(b.at, b.size, b.seed));
  for (const Block& b : blocks) arena.Release(b.at);
}

TEST(ExpatArena, TheLastBlockFreedIsCutAgainAndAShrinkKeepsItsBytes) {
  CExpatArena arena;
  void* first = arena.Allocate(100);
  void* last = arena.Allocate(100);
  arena.Release(last);
  EXPECT_EQ(arena.Allocate(100), last);
  Fill(last, 100, 3);
  void* shrunk = arena.Reallocate(last, 10);
  EXPECT_EQ(shrunk, last);
  EXPECT_TRUE(Holds(shrunk, 10, 3));
  // Freeing a block that is not the last one gives nothing back: the next block is new.
  arena.Release(first);
  void* next = arena.Allocate(100);
  EXPECT_NE(next, first);
  // The last block grows in place only while the chunk has room; past it, it moves.
  Fill(next, 100, 4);
  void* grown = arena.Reallocate(next, 200 * 1024);
  ASSERT_NE(grown, next);
  EXPECT_TRUE(Holds(grown, 100, 4));
  arena.Release(grown);
  EXPECT_NE(arena.Reallocate(nullptr, 8), nullptr);
}

TEST(ExpatArena, ExhaustionIsReportedBlockByBlockAndAMissingChunkFallsBackToTheHeap) {
  // Request 0 is the chunk, taken at the first block; then a, b and c's growth in turn.
  const struct {
    long failAt;
    std::vector<bool> made;  // a, b, c
  } rows[] = {
      {0, {true, true, true}},  // no chunk: every block from the heap
      {1, {false, true, true}},
      {2, {true, false, true}},  // c is then a new block
      {3, {true, true, false}},  // b stays as it was
  };
  for (const auto& row : rows) {
    CExpatArena arena;
    alloc_hook::ScopedFailAt fail(row.failAt);
    void* a = arena.Allocate(64);
    void* b = arena.Allocate(64);
    if (b != nullptr) Fill(b, 64, 5);
    void* c = arena.Reallocate(b, 128);
    EXPECT_TRUE(alloc_hook::Triggered());
    EXPECT_EQ((std::vector<bool>{a != nullptr, b != nullptr, c != nullptr}), row.made) << row.failAt;
    if (b != nullptr) {
      EXPECT_TRUE(Holds(c != nullptr ? c : b, 64, 5)) << row.failAt;
    }
    arena.Release(a);
    arena.Release(c != nullptr ? c : b);
  }
}

TEST(ExpatArena, TheSuiteUsesTheCurrentArenaAndTheHeapOutsideIt) {
  const XML_Memory_Handling_Suite* suite = CExpatArena::Suite();
  void* outside = suite->malloc_fcn(32);
  ASSERT_NE(outside, nullptr);
  {
    CExpatArena arena;
    CExpatArena::Scope scope(arena);
    // A document parses with the arena's memory: start, parse and free in its scope.
    XML_Parser parser = XML_ParserCreate_MM(nullptr, suite, "\x01");
    ASSERT_NE(parser, nullptr);
    const std::string doc = "<a xmlns='urn:x'><b c='d'>text</b></a>";
    EXPECT_EQ(XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), XML_TRUE), XML_STATUS_OK);
    XML_ParserFree(parser);
    // A heap block from before the scope is freed and resized on the heap.
    outside = suite->realloc_fcn(outside, 64 * 1024 * 4);
    ASSERT_NE(outside, nullptr);
  }
  suite->free_fcn(outside);
}

TEST(ExpatArena, TheLastBlockGrownPastTheChunksEndMovesToTheHeapAndGivesItsRoomBack) {
  CExpatArena arena;
  // Blocks up to close to the chunk's end; the last one then grows beyond it.
  void* first = arena.Allocate(60 * 1024);
  ASSERT_NE(first, nullptr);
  void* last = arena.Allocate(3 * 1024);
  ASSERT_NE(last, nullptr);
  Fill(last, 3 * 1024, 5);
  void* grown = arena.Reallocate(last, 8 * 1024);
  ASSERT_NE(grown, nullptr);
  EXPECT_NE(grown, last) << "grown in place past the end of the chunk";
  EXPECT_TRUE(Holds(grown, 3 * 1024, 5));
  Fill(grown, 8 * 1024, 6);  // the whole block is the caller's: ASan or a neighbour sees a lie
  // Its room in the chunk came back: a block of that size is cut where it was.
  void* again = arena.Allocate(3 * 1024);
  EXPECT_EQ(again, last);
  EXPECT_TRUE(Holds(grown, 8 * 1024, 6));
  arena.Release(again);
  arena.Release(grown);
  arena.Release(first);
}

// expat's budget: a sum over the blocks it holds (each with its bookkeeping), each freed
// block credited back, grown with the input; a document that needs more is the reader's
// refusal, not exhaustion.
TEST(ExpatMemoryBudget, CountsASumCreditsFreesBackAndGrowsWithTheInput) {
  const XML_Memory_Handling_Suite* m = CExpatMemoryBudget::Suite();
  const std::size_t ov = CExpatMemoryBudget::BlockOverhead();
  CExpatMemoryBudget budget(1000 + 2 * ov);
  void* a = m->malloc_fcn(600);
  void* b = m->malloc_fcn(400);  // 1000 in all, with two blocks' bookkeeping: just inside
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(budget.Exceeded());
  EXPECT_EQ(m->malloc_fcn(1), nullptr) << "the budget was not counted as a sum";
  EXPECT_TRUE(budget.Exceeded());
  m->free_fcn(a);
  void* c = m->malloc_fcn(600);
  EXPECT_NE(c, nullptr) << "a freed block was not credited back";
  EXPECT_EQ(m->realloc_fcn(b, 401), nullptr) << "a growth counts by what it adds";
  void* shrunk = m->realloc_fcn(b, 100);  // gives 300 back
  ASSERT_NE(shrunk, nullptr);
  void* d = m->malloc_fcn(300 - ov);
  EXPECT_NE(d, nullptr);
  EXPECT_EQ(m->malloc_fcn(1), nullptr);
  budget.NoteInput(100);  // 2.5 bytes more per byte fed
  void* e = m->malloc_fcn(250 - ov);
  EXPECT_NE(e, nullptr);
  EXPECT_EQ(m->malloc_fcn(1), nullptr);
  for (void* block : {c, shrunk, d, e}) m->free_fcn(block);
}

TEST(ExpatMemoryBudget, InputBeyondTheBudgetedLengthEarnsNothingMore) {
  const XML_Memory_Handling_Suite* m = CExpatMemoryBudget::Suite();
  CExpatMemoryBudget budget(0);
  budget.NoteInput(kExpatBudgetedInput - 1);
  budget.NoteInput(2);
  const std::size_t limit = kExpatBudgetedInput * kExpatBudgetHalvesPerInputByte / 2;
  void* all = m->malloc_fcn(limit - CExpatMemoryBudget::BlockOverhead());
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(m->malloc_fcn(1), nullptr);
  m->free_fcn(all);
}

// expat's input buffer counts by the input it can hold, growing as bytes are fed, not by
// its size; the one it replaces counts until it is freed, and a charge counts like a block.
TEST(ExpatMemoryBudget, TheInputBufferCountsByTheInputItCanHold) {
  const XML_Memory_Handling_Suite* m = CExpatMemoryBudget::Suite();
  const std::size_t ov = CExpatMemoryBudget::BlockOverhead();
  CExpatMemoryBudget budget(0);
  budget.NoteInput(1000);  // a limit of 2,500
  budget.BeginInputBuffer(100);
  void* buffer = m->malloc_fcn(1024 * 1024);
  budget.EndInputBuffer();
  ASSERT_NE(buffer, nullptr) << "the buffer counted by its size";
  EXPECT_FALSE(budget.Exceeded());
  void* rest = m->malloc_fcn(2500 - 1100 - 2 * ov);  // the buffer counts 1,100
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(m->malloc_fcn(1), nullptr);
  budget.NoteInput(100);  // the limit grows by 250, the buffer's count by 100
  EXPECT_TRUE(CExpatMemoryBudget::ChargeCurrent(150));
  EXPECT_FALSE(CExpatMemoryBudget::ChargeCurrent(1));
  // A new buffer while the old one is still held: both count.
  budget.BeginInputBuffer(100);
  EXPECT_EQ(m->malloc_fcn(2 * 1024 * 1024), nullptr) << "the old buffer stopped counting";
  budget.EndInputBuffer();
  m->free_fcn(buffer);  // 1,200 and its bookkeeping back
  budget.BeginInputBuffer(100);
  void* grown = m->malloc_fcn(2 * 1024 * 1024);
  budget.EndInputBuffer();
  EXPECT_NE(grown, nullptr) << "the freed buffer was not credited back";
  m->free_fcn(grown);
  m->free_fcn(rest);
}

TEST(ExpatMemoryBudget, ADocumentNeedingMoreThanItsBudgetIsUnreadableNotExhaustion) {
  // A million distinct element names cost expat many times the bytes that name them.
  std::string doc = "<r>";
  for (int i = 0; i < 1000000; ++i) doc += "<n" + std::to_string(i) + "/>";
  doc += "</r>";
  ISAXXMLReader* reader = nullptr;
  ASSERT_EQ(CExpatXmlReader::Create(&reader), S_OK);
  test::CByteStream stream(doc, 0xFFFFFFFFu);
  VARIANT source{VT_UNKNOWN, &stream};
  EXPECT_EQ(reader->parse(source), XML_E_UNREADABLE_DOCUMENT);
  reader->Release();
}

}  // namespace
}  // namespace pemu
#endif
