// The BMP codec: a reader of every frame format we accept and a writer of
// the uncompressed formats we produce, at 16, 24 and 32 bits and at a
// frame's own 1, 4 or 8 bits with its colour table.
//
// The reader works on bytes, never on files, so that it can be tested and
// fuzzed from bytes built in memory; files are read in pieces through
// callbacks. Its parts:
//   Picture.h    TBitmap and TIndexedPicture, the pictures it fills
//   BmpHeader.h  the header check, ReadBmpHeader
//   BmpDecode.h  TBmpFrame (decoding whole) and TBmpFrameReader (in pieces)
//   BmpEncode.h  EncodeBmpInPieces and EncodeIndexedBmpInPieces
#pragma once

#include "BmpDecode.h"
#include "BmpEncode.h"
#include "BmpHeader.h"
#include "Picture.h"
