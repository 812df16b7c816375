// Shared between the spy library and the tests that read what it wrote.
#pragma once

constexpr unsigned long kSpyBlockSize = 65536;
constexpr int kSpyTextRoom = 1024;
constexpr char kSpyBlockNameFormat[] = "sfx_extract_spy_%lu";
constexpr char kSpyHookName[] = "ExtractSpyCallWndRet";
