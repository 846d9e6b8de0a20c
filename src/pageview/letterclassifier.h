#pragma once

// Names one connected ink component of a binarised page area as an English
// letter, "*" when it is not recognised, or rejects it; and the region
// growing on byte maps that the fine outline cuts components with.

#include <optional>

struct FinePoint
{
    int x = 0;
    int y = 0;
};

// A recognised component: its letter code and box in page-area pixels.
struct FineChar
{
    char code = '*';
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int used = 0;
};

// Grows the region of 0 cells around (x, y), setting each to fill and
// listing it in out (room for width * height points). Returns the number of
// points, 0 when the seed is outside the map or not 0 (or fill is 0, which
// would never mark a cell as visited).
int GrowRegion4(
    unsigned char *map, int width, int height, int x, int y, unsigned char fill, FinePoint *out);
int GrowRegion8(
    unsigned char *map, int width, int height, int x, int y, unsigned char fill, FinePoint *out);

// The letter of a component given by its points, or nothing when the
// component is too small, too large or of an unreadable height.
std::optional<FineChar> FineRecogniseGlyph(const FinePoint *points, int count);

// What the classifier measured on a component: the runs along each edge and
// the enclosed background regions.
struct FineGlyphMeasures
{
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    int holes = 0;
};

// The measures FineRecogniseGlyph decides on; nothing for a component it
// rejects or does not measure (wider than 30).
std::optional<FineGlyphMeasures> FineMeasureGlyph(const FinePoint *points, int count);
