# How the stub's C++ is compiled: for size, with no runtime support. Shared
# by the stub and by the decoder benchmark, which measures the decoder as it
# ships rather than as the native -O3 build compiles it.
set(SFX_STUB_COMPILE_OPTIONS -Os -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
  -ffunction-sections -fno-ident)
# The decoder's fast loop is where extraction spends its time: -O2 makes it
# some 15% faster on i686 for about 230 bytes. The rest of the decoder
# measured no faster at -O2 for 1.4 KB more; the CRC is as fast at -Os as at
# -O2 once its one inner function is inlined (crc32.cpp), for 100 bytes less.
set(SFX_FAST_PATH_OPTIMIZE -O2)
