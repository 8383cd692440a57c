// Identities of the MSXML 6.0 SAX reader and its interfaces. mingw's headers declare the
// interfaces but carry no link symbols for these, so they are defined here.
#pragma once

#include <windows.h>

namespace pemu::msxml {

// {079AA557-4A18-424A-8EEE-E39F0A8D41B9}
inline const ::GUID kClsidSaxXmlReader60 = {
    0x079AA557, 0x4A18, 0x424A, {0x8E, 0xEE, 0xE3, 0x9F, 0x0A, 0x8D, 0x41, 0xB9}};
// {A4F96ED0-F829-476E-81C0-CDC7BD2A0802}
inline const ::GUID kIidSaxXmlReader = {
    0xA4F96ED0, 0xF829, 0x476E, {0x81, 0xC0, 0xCD, 0xC7, 0xBD, 0x2A, 0x08, 0x02}};
// {1545CDFA-9E4E-4497-A8A4-2BF7D0112C44}
inline const ::GUID kIidSaxContentHandler = {
    0x1545CDFA, 0x9E4E, 0x4497, {0xA8, 0xA4, 0x2B, 0xF7, 0xD0, 0x11, 0x2C, 0x44}};
// {7F85D5F5-47A8-4497-BDA5-84BA04819EA6}
inline const ::GUID kIidSaxLexicalHandler = {
    0x7F85D5F5, 0x47A8, 0x4497, {0xBD, 0xA5, 0x84, 0xBA, 0x04, 0x81, 0x9E, 0xA6}};
// {0C733A30-2A1C-11CE-ADE5-00AA0044773D}
inline const ::GUID kIidSequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
// {00000000-0000-0000-C000-000000000046}
inline const ::GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

}  // namespace pemu::msxml
