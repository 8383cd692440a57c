// Where the answer reader stands in the envelope. The phase only moves forward.
#pragma once

namespace pemu {

enum class SOAP_READ_PHASE {
  // The document has started; waits for the Envelope (envelope namespace) -> InEnvelope.
  // Other envelope-namespace elements are passed over; any other namespace fails.
  BeforeEnvelope,
  // Inside the Envelope; waits for the Header -> InHeader or the Body -> InBody.
  InEnvelope,
  // Inside the Header; every entry is matched against the header description or passed
  // over by the must-understand rule; the Header's end tag -> AfterHeader.
  InHeader,
  // The Header has ended; waits for the Body -> InBody (a second Header fails).
  AfterHeader,
  // Inside the Body; its first element, whatever its name, is the response element and is
  // dispatched -> ReadingParameters.
  InBody,
  // The response element has been dispatched; every later element is read against the
  // parse state stack. Lasts to the end of the document.
  ReadingParameters,
};

}  // namespace pemu
