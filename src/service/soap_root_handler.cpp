#include "service/soap_root_handler.h"

#include <cstring>
#include <string_view>
#include <new>

#include "platform/bstr.h"
#include "service/request_writer.h"
#include "service/soap_names.h"

namespace pemu {
namespace {

bool NameEquals(const SOAP_ELEMENT_DESC& element, std::uint32_t hash, const char16_t* name,
                int length) noexcept {
  if (element.nameHash != hash || element.cchWName != static_cast<std::size_t>(length))
    return false;
  return length == 0 ||
         std::memcmp(element.wszName, name, static_cast<std::size_t>(length) * sizeof(char16_t)) ==
             0;
}

bool IsFalseText(const char16_t* text, int length) noexcept {
  return NameIs(text, length, u"false") || NameIs(text, length, u"0");
}

// True when `text` begins one of the boolean's accepted values (or is one).
bool BeginsBooleanText(const char16_t* text, std::size_t length) noexcept {
  // "tr" passes as the start of "true" and an empty text passes too, while "tx" or "true " fails.
  for (const std::u16string_view value : {u"true", u"false", u"1", u"0"}) {
    if (length <= value.size() && value.compare(0, length, std::u16string_view(text, length)) == 0)
      return true;
  }
  return false;
}

}  // namespace

CSoapRootHandler::CSoapRootHandler() noexcept = default;
CSoapRootHandler::~CSoapRootHandler() = default;

HRESULT CSoapRootHandler::ReportFault(int, const char16_t*, int) noexcept { return S_OK; }

// Leaves the stack alone: its bottom state must already have been laid by PushInitialState, and
// with an empty stack ReadElement and DispatchResponseElement fail.
HRESULT CSoapRootHandler::startDocument() noexcept {
  m_phase = SOAP_READ_PHASE::BeforeEnvelope;
  m_noChild = false;
  m_valuePending = false;
  return S_OK;
}

HRESULT CSoapRootHandler::startElement(const char16_t* uri, int uriLength,
                                       const char16_t* localName, int localNameLength,
                                       const char16_t*, int,
                                       ISAXAttributes* attributes) noexcept {
  // m_noChild is set inside a nil element or a boolean, m_valuePending while a boolean still waits
  // for text; a child element is an error in either.
  if (m_noChild || m_valuePending) return E_FAIL;
  switch (m_phase) {
    case SOAP_READ_PHASE::BeforeEnvelope:
    case SOAP_READ_PHASE::InEnvelope:
    case SOAP_READ_PHASE::AfterHeader:
      return StartEnvelopeElement(uri, uriLength, localName, localNameLength);
    case SOAP_READ_PHASE::InBody: {
      const HRESULT hr = DispatchResponseElement();
      m_phase = SOAP_READ_PHASE::ReadingParameters;
      return hr;
    }
    case SOAP_READ_PHASE::InHeader:
    case SOAP_READ_PHASE::ReadingParameters:
      try {
        return ReadElement(localName, localNameLength, attributes);
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      } catch (...) {
        return E_FAIL;
      }
  }
  return E_FAIL;
}

// Envelope, Header, Body must come in this order, with the Header optional: Body is taken from
// InEnvelope or AfterHeader, Header from InEnvelope alone. The namespace is tested first, so an
// element of another namespace here ends the parse.
HRESULT CSoapRootHandler::StartEnvelopeElement(const char16_t* uri, int uriLength,
                                               const char16_t* localName,
                                               int localNameLength) noexcept {
  if (!IsEnvelopeNamespace(uri, uriLength)) return E_FAIL;
  if (NameIs(localName, localNameLength, u"Envelope")) {
    if (m_phase != SOAP_READ_PHASE::BeforeEnvelope) return E_FAIL;
    m_phase = SOAP_READ_PHASE::InEnvelope;
  } else if (NameIs(localName, localNameLength, u"Header")) {
    if (m_phase != SOAP_READ_PHASE::InEnvelope) return E_FAIL;
    m_phase = SOAP_READ_PHASE::InHeader;
  } else if (NameIs(localName, localNameLength, u"Body")) {
    if (m_phase == SOAP_READ_PHASE::BeforeEnvelope) return E_FAIL;
    m_phase = SOAP_READ_PHASE::InBody;
  }
  // Any other envelope element is passed over; what it holds is read by these same rules.
  return S_OK;
}

HRESULT CSoapRootHandler::DispatchResponseElement() noexcept {
  if (m_stack.empty() || m_params == nullptr) return E_FAIL;
  // Saved because the bottom state is overwritten below; it is written back since the release
  // methods find the operation's map through it.
  const std::size_t operationIndex = m_stack.front().operationIndex;
  const SOAP_MAP* operation = TableEntry(GetFunctionMap(), operationIndex);
  if (operation == nullptr) return E_FAIL;
  // The record's inputs are borrowed copies and its outputs are not read yet: nothing to free.
  std::memset(m_params, 0, operation->recordSize);
  // The bottom state is reused, so replacing the stack needs no allocation.
  m_stack.erase(m_stack.begin() + 1, m_stack.end());
  SOAP_PARSE_STATE& bottom = m_stack.front();
  bottom = SOAP_PARSE_STATE{};
  bottom.target = m_params;
  bottom.map = operation;
  bottom.expected = operation->elementCount;
  bottom.operationIndex = operationIndex;
  return S_OK;
}

bool CSoapRootHandler::BelongsToReadDirection(const SOAP_ELEMENT_DESC& element) const noexcept {
  // Example for a client: ProductID has flags 0x5, which leaves direction 0x1 and is passed over;
  // GetProductUpdateResult has 0x2 and a record field 0, and both are read.
  const std::uint32_t direction = element.flags & (SOAPFLAG_IN | SOAPFLAG_OUT);
  // Record fields have no direction and belong to both messages.
  return m_client ? direction != SOAPFLAG_IN : direction != SOAPFLAG_OUT;
}

HRESULT CSoapRootHandler::ReadElement(const char16_t* localName, int localNameLength,
                                      ISAXAttributes* attributes) {
  if (m_stack.empty()) return E_FAIL;
  SOAP_PARSE_STATE& state = m_stack.back();
  const SOAP_ELEMENT_DESC* match = nullptr;
  std::size_t index = 0;
  if (state.map != nullptr && state.map->entries != nullptr) {
    const std::uint32_t hash =
        HashElementName(localName, static_cast<std::size_t>(localNameLength));
    // index counts the passed-over input elements too, so it is the place in the table:
    // GetProductUpdateResult gets 3 in its operation. IsComplete counts the same way, and both
    // must agree on what `seen` holds.
    for (const SOAP_ELEMENT_DESC* e = state.map->entries; !e->IsEndMarker(); ++e, ++index) {
      if (BelongsToReadDirection(*e) && NameEquals(*e, hash, localName, localNameLength)) {
        match = e;
        break;
      }
    }
  }
  if (match == nullptr) {
    return m_phase == SOAP_READ_PHASE::InHeader ? ApplyMustUnderstand(attributes) : E_FAIL;
  }
  if (state.seen.Contains(index)) return E_FAIL;
  state.seen.Add(index);
  ++state.seenCount;
  // Worked out before any push: `state` refers into m_stack, whose storage PushState may move, so
  // `state` is not used after one.
  void* field = state.target != nullptr ? static_cast<char*>(state.target) + match->offset
                                        : nullptr;

  const char16_t* nil = nullptr;
  int nilLength = 0;
  const HRESULT nilLookup =
      attributes != nullptr
          ? attributes->getValueFromName(kInstanceNamespace, kInstanceNamespaceLength, u"nil", 3,
                                         &nil, &nilLength)
          : E_INVALIDARG;
  // E_INVALIDARG means absent; any other failure (memory) must not read as "not nil".
  if (Failed(nilLookup) && nilLookup != E_INVALIDARG) return nilLookup;
  if (nilLookup == S_OK && IsTrueText(nil, nilLength)) {
    if (!match->IsNillable()) return E_FAIL;
    // A nil element gets a state without target or map, so its end tag has something to pop, and 0
    // seen of 0 expected is complete. In the parameter record the field keeps the null left by the
    // clearing in DispatchResponseElement.
    SOAP_PARSE_STATE nilState;
    nilState.element = match;
    const HRESULT hr = PushState(std::move(nilState));
    if (hr == S_OK) m_noChild = true;
    return hr;
  }

  SOAP_PARSE_STATE next;
  next.target = field;
  next.element = match;
  if (match->type == SOAPTYPE_RECORD) {
    if (match->record == nullptr || field == nullptr) return E_FAIL;
    // The record lies inline in its parent, so the field address itself is the new target; for
    // GetProductUpdateResult four elements are expected inside.
    next.map = match->record;
    next.expected = match->record->elementCount;
    return PushState(std::move(next));
  }
  if (field == nullptr) return E_FAIL;
  if (match->type == SOAPTYPE_STRING) {
    next.isValue = true;
    const HRESULT hr = PushState(std::move(next));
    if (hr != S_OK) return hr;
    // Started after the push, because characters looks at the top state to learn where the
    // gathered text belongs.
    return m_stringBuilder.Start(this, m_reader);
  }
  if (match->type == SOAPTYPE_BOOLEAN) {
    next.isValue = true;
    const HRESULT hr = PushState(std::move(next));
    // m_valuePending stays set until characters is called, so a boolean element with no text fails
    // at its end tag.
    if (hr == S_OK) m_noChild = m_valuePending = true;
    m_booleanLength = 0;
    return hr;
  }
  return E_FAIL;  // this contract's answers hold no other type
}

HRESULT CSoapRootHandler::ApplyMustUnderstand(ISAXAttributes* attributes) noexcept {
  const char16_t* value = nullptr;
  int length = 0;
  const HRESULT lookup =
      attributes != nullptr
          ? attributes->getValueFromName(kEnvelopeNamespace, kEnvelopeNamespaceLength,
                                         u"mustUnderstand", 14, &value, &length)
          : E_INVALIDARG;
  if (Failed(lookup) && lookup != E_INVALIDARG) return lookup;
  const bool present = lookup == S_OK;
  // The skip handler takes the entry's end tag itself, which is why endElement accepts no end tag
  // but the Header's in this phase.
  if (!present || IsFalseText(value, length)) return m_skipHandler.Start(this, m_reader);
  // Every other value, "1" and "true" included, marks an entry this client must understand.
  ReportFault(200, nullptr, 0);
  return E_FAIL;
}

HRESULT CSoapRootHandler::PushState(SOAP_PARSE_STATE&& state) {
  try {
    if (m_stack.capacity() == 0) m_stack.reserve(8);  // an answer's usual depth, at once
    m_stack.push_back(std::move(state));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CSoapRootHandler::endElement(const char16_t* uri, int uriLength,
                                     const char16_t* localName, int localNameLength,
                                     const char16_t*, int) noexcept {
  if (m_valuePending) return E_FAIL;
  m_noChild = false;
  if (m_phase == SOAP_READ_PHASE::InHeader) {
    if (!IsEnvelopeNamespace(uri, uriLength) || !NameIs(localName, localNameLength, u"Header"))
      return E_FAIL;
    m_phase = SOAP_READ_PHASE::AfterHeader;
    return S_OK;
  }
  if (m_stack.empty()) return E_FAIL;
  const SOAP_PARSE_STATE& top = m_stack.back();
  if (top.isValue && top.element != nullptr && top.element->type == SOAPTYPE_BOOLEAN) {
    // The text has come in pieces; now it is whole and must be a value, not only begin one.
    const HRESULT hr = StoreValue(top, m_booleanText, static_cast<int>(m_booleanLength));
    if (hr != S_OK) return hr;
  }
  if (!IsComplete(top)) return E_FAIL;
  // The bottom state stays: the end tags of the response element, Body and Envelope are checked
  // against it as well, and the release methods read its operation index afterwards.
  if (m_stack.size() > 1) m_stack.pop_back();
  return S_OK;
}

// Missing elements are allowed when nillable or record-typed. An answer record with Available
// alone has 1 of 4, yet its three strings are nillable, so it is complete; without Available it is
// not.
bool CSoapRootHandler::IsComplete(const SOAP_PARSE_STATE& state) const noexcept {
  if (state.seenCount == state.expected) return true;
  if (state.map == nullptr || state.map->entries == nullptr) return false;
  std::size_t index = 0;
  for (const SOAP_ELEMENT_DESC* e = state.map->entries; !e->IsEndMarker(); ++e, ++index) {
    if (!BelongsToReadDirection(*e) || state.seen.Contains(index)) continue;
    if (!e->IsNillable() && e->type != SOAPTYPE_RECORD) return false;
  }
  return true;
}

HRESULT CSoapRootHandler::characters(const char16_t* text, int textLength) noexcept {
  m_valuePending = false;
  if (m_stack.empty() || !m_stack.back().isValue) return S_OK;
  const SOAP_PARSE_STATE& state = m_stack.back();
  if (state.element != nullptr && state.element->type == SOAPTYPE_BOOLEAN)
    return AppendBooleanText(text, textLength);
  return StoreValue(state, text, textLength);
}

// Gathers a boolean that may arrive in pieces, such as "fal" then "se", and refuses it as soon as
// it can no longer become a value. endElement makes the final check.
HRESULT CSoapRootHandler::AppendBooleanText(const char16_t* text, int length) noexcept {
  if (length < 0 || (length > 0 && text == nullptr)) return E_FAIL;
  const auto count = static_cast<std::size_t>(length);
  if (count > sizeof m_booleanText / sizeof m_booleanText[0] - m_booleanLength) return E_FAIL;
  std::memcpy(m_booleanText + m_booleanLength, text, count * sizeof(char16_t));
  m_booleanLength += count;
  return BeginsBooleanText(m_booleanText, m_booleanLength) ? S_OK : E_FAIL;
}

HRESULT CSoapRootHandler::StoreValue(const SOAP_PARSE_STATE& state, const char16_t* text,
                                     int length) noexcept {
  if (state.element == nullptr || state.target == nullptr || length < 0) return E_FAIL;
  switch (state.element->type) {
    case SOAPTYPE_BOOLEAN: {
      bool value;
      if (IsTrueText(text, length)) {
        value = true;
      } else if (IsFalseText(text, length)) {
        value = false;
      } else {
        return E_FAIL;
      }
      std::memcpy(state.target, &value, sizeof value);
      return S_OK;
    }
    case SOAPTYPE_STRING: {
      // Taken before the old string is freed, so running out of memory leaves the field as it was.
      BSTR copy = m_stringBuilder.TakeText(text, length);
      if (copy == nullptr) return E_OUTOFMEMORY;
      BSTR* field = static_cast<BSTR*>(state.target);
      SysFreeString(*field);
      *field = copy;
      return S_OK;
    }
    default:
      return E_FAIL;
  }
}

HRESULT CSoapRootHandler::ParseAnswer(IUnknown* stream) noexcept {
  if (stream == nullptr) return E_INVALIDARG;
  if (m_reader == nullptr) return E_FAIL;
  VARIANT source{VT_UNKNOWN, stream};
  stream->AddRef();  // the VARIANT's own reference
  const HRESULT hr = m_reader->parse(source);
  stream->Release();
  return hr;
}

// Has to come before ParseAnswer for the same call, since DispatchResponseElement zeroes m_params,
// inputs included.
HRESULT CSoapRootHandler::WriteRequest(std::size_t operationIndex,
                                       CWriteStreamOnCString& out) noexcept {
  return WriteRequestMessage(GetFunctionMap(), operationIndex, m_params, out);
}

// Frees the strings of a record and of the records inside it. Pointers are set to null, so a
// second call frees nothing twice. topLevel is false for nested records, whose fields have no
// direction and are freed whatever the side.
void CSoapRootHandler::ReleaseElements(const SOAP_MAP* map, void* record,
                                       bool topLevel) noexcept {
  if (map == nullptr || map->entries == nullptr || record == nullptr) return;
  for (const SOAP_ELEMENT_DESC* e = map->entries; !e->IsEndMarker(); ++e) {
    // Of the operation's parameters only those of the read direction were allocated here.
    if (topLevel && !BelongsToReadDirection(*e)) continue;
    void* field = static_cast<char*>(record) + e->offset;
    if (e->type == SOAPTYPE_RECORD) {
      ReleaseElements(e->record, field, false);
    } else if (e->type == SOAPTYPE_STRING) {
      BSTR* text = static_cast<BSTR*>(field);
      SysFreeString(*text);
      *text = nullptr;
    }
  }
}

// Output strings in m_params must be null or owned here, even when no response element was
// reached, as they are freed either way. After DropStateStack the operation is no longer known and
// the parameters are left as they are.
void CSoapRootHandler::ReleaseOutputValues() noexcept {
  m_stringBuilder.Discard();
  ReleaseHeaderValues();
  if (m_stack.empty() || m_params == nullptr) return;
  ReleaseElements(TableEntry(GetFunctionMap(), m_stack.front().operationIndex), m_params, true);
}

void CSoapRootHandler::ReleaseHeaderValues() noexcept {
  if (m_stack.empty()) return;
  ReleaseElements(TableEntry(GetHeaderMap(), m_stack.front().operationIndex), GetHeaderValue(),
                  true);
}

// Starts a fresh stack whose bottom state describes the header and carries the operation index.
// Without a header map nothing is expected, so that state counts as complete.
HRESULT CSoapRootHandler::PushInitialState(std::size_t operationIndex, void* headerRecord,
                                           const SOAP_MAP* headerMap) noexcept {
  m_stack.clear();
  SOAP_PARSE_STATE initial;
  initial.target = headerRecord;
  initial.map = headerMap;
  initial.expected = headerMap != nullptr ? headerMap->elementCount : 0;
  initial.operationIndex = operationIndex;
  return PushState(std::move(initial));
}

// Swapping with an empty vector gives the memory back, which clear() would keep.
void CSoapRootHandler::DropStateStack() noexcept {
  HookedVector<SOAP_PARSE_STATE>().swap(m_stack);
}

}  // namespace pemu
