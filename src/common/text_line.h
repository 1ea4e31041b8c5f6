#pragma once

// A line of text as the dialogue and the files carry it: at most 255 characters count.
inline constexpr int TextLineCapacity = 255;

struct TextLine {
    char text[TextLineCapacity + 1];
    int length;
};
