#include "ConsoleText.h"

// Arguments and terminals take the bytes as they are.
void UseUtf8Arguments(int&, char**&) {}

Utf8ConsoleStreams::Utf8ConsoleStreams() = default;
Utf8ConsoleStreams::~Utf8ConsoleStreams() = default;
