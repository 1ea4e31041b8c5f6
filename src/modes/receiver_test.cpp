#include "modes/receiver_test.h"

#include <cstdint>
#include <cstring>

#include "common/dialogue.h"
#include "common/text_line.h"
#include "irport/line_driver.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"

namespace {

// Indexed by the receiver's level: "." for dark, "1" for light.
constexpr char ReceiverCharacters[] = ".1";
constexpr const char* DefaultDriverDirectory = "\\tp\\bgi";
constexpr int DetectDriver = 0;
constexpr int Att400Driver = 8;
constexpr int Att400HighMode = 5;

// The key that ended the test is still waiting and starts this line.
void AwaitEnter() {
    WriteText("press <ret>");
    TextLine answer;
    ReadAnswerLine(answer);
}

void AskDriverDirectory(TextLine& directory) {
    WriteText("bgi path (\\tp\\bgi) ?");
    ReadAnswerLine(directory);
    if (directory.length == 0) {
        directory.length = static_cast<int>(std::strlen(DefaultDriverDirectory));
        std::memcpy(directory.text, DefaultDriverDirectory,
                    static_cast<size_t>(directory.length) + 1);
    }
}

bool AskAtt400() {
    WriteText("att400 (y/n) ? ");
    TextLine answer;
    ReadAnswerLine(answer);
    return answer.length == 1 && answer.text[0] == 'y';
}

}  // namespace

void TestReceiverText() {
    do {
        WriteChar(ReceiverCharacters[ReceiverActive()]);
        FlushConsole();
    } while (!KeyAvailable());
    WriteLineEnd();
    AwaitEnter();
}

void TestReceiverGraphic() {
    TextLine directory;
    AskDriverDirectory(directory);
    bool att400 = AskAtt400();
    InitGraph(att400 ? Att400Driver : DetectDriver, att400 ? Att400HighMode : 0, directory.text);
    if (GraphResult() != 0) {
        WriteText("graph error");
        WriteLineEnd();
        return;
    }
    int maxX = GetMaxX();
    int maxY = GetMaxY();
    int maxColor = GetMaxColor();
    // Each row shows the receiver over the time it took to draw; the picture wraps to the top.
    for (;;) {
        for (int y = 0; y <= maxY; ++y) {
            for (int x = 0; x <= maxX; ++x) {
                PutPixel(x, y, ReceiverActive() * maxColor);
            }
            if (KeyAvailable()) {
                CloseGraph();
                AwaitEnter();
                return;
            }
        }
    }
}
