#pragma once
// Records and text enumerations described once (json/JsonFields.hpp), coded
// by the rules of json/Json.hpp without hand-written toJson/fromJson.
//
// Fields of type std::optional<T> are optional members (left out when absent,
// missing or null read as absent); every other field is required.
//
// A text enumeration is written and read as its raw value (exact,
// case-sensitive; anything else is dataCorrupted).
//
// The coders themselves sit beside the reader and the writer, so any file
// that can read or write a value also codes its records and enumerations.
#include "json/JsonFields.hpp"
#include "json/JsonReader.hpp"
#include "json/JsonWriter.hpp"
