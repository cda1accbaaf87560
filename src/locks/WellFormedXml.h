#pragma once
// XML that a server wrote as no parser takes it, written anew from what readTolerantXml() made of
// it, so that a file saved from it opens in any program that reads XML and shows there the elements
// we read.

#include "locks/TolerantXml.h"

#include <cstddef>
#include <string>
#include <vector>

namespace locks {

/// The element at `at` and its descendants written anew as XML any parser takes: names as read,
/// values and texts escaped, every element closed, an element's own text before its children (the
/// blanks between elements dropped), a repeated attribute once.
std::string writtenXml(const std::vector<XmlElement>& elements, size_t at);

/// Whether the element at `at` and its descendants were all closed and clean.
bool wellFormed(const std::vector<XmlElement>& elements, size_t at);

} // namespace locks
