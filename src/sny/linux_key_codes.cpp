/*
 * Maps a key's name to a Linux key code in two steps. A name that has the form of a code is
 * returned unchanged, without a check that Linux knows it; another name is folded to one spelling
 * and looked up in the table from the top. The table's rows must be written in folded form,
 * because only the searched name is folded: a row with a capital or a '_' would never match.
 */
#include "sny/linux_key_codes.h"

#include <cctype>

// Names as the lookup folds them: lower case, words apart by one space.
const CommonKeyName CommonKeyNames[] = {
    {"power", "KEY_POWER"},
    {"on off", "KEY_POWER"},
    {"standby", "KEY_POWER"},
    {"0", "KEY_NUMERIC_0"},
    {"1", "KEY_NUMERIC_1"},
    {"2", "KEY_NUMERIC_2"},
    {"3", "KEY_NUMERIC_3"},
    {"4", "KEY_NUMERIC_4"},
    {"5", "KEY_NUMERIC_5"},
    {"6", "KEY_NUMERIC_6"},
    {"7", "KEY_NUMERIC_7"},
    {"8", "KEY_NUMERIC_8"},
    {"9", "KEY_NUMERIC_9"},
    {"volume up", "KEY_VOLUMEUP"},
    {"vol up", "KEY_VOLUMEUP"},
    {"vol+", "KEY_VOLUMEUP"},
    {"volume+", "KEY_VOLUMEUP"},
    {"volume down", "KEY_VOLUMEDOWN"},
    {"vol down", "KEY_VOLUMEDOWN"},
    {"vol-", "KEY_VOLUMEDOWN"},
    {"volume-", "KEY_VOLUMEDOWN"},
    {"mute", "KEY_MUTE"},
    {"muting", "KEY_MUTE"},
    {"channel up", "KEY_CHANNELUP"},
    {"ch up", "KEY_CHANNELUP"},
    {"ch+", "KEY_CHANNELUP"},
    {"channel+", "KEY_CHANNELUP"},
    {"program up", "KEY_CHANNELUP"},
    {"channel down", "KEY_CHANNELDOWN"},
    {"ch down", "KEY_CHANNELDOWN"},
    {"ch-", "KEY_CHANNELDOWN"},
    {"channel-", "KEY_CHANNELDOWN"},
    {"program down", "KEY_CHANNELDOWN"},
    {"up", "KEY_UP"},
    {"down", "KEY_DOWN"},
    {"left", "KEY_LEFT"},
    {"right", "KEY_RIGHT"},
    {"menu", "KEY_MENU"},
    {"top menu", "KEY_ROOT_MENU"},
    {"popup menu", "KEY_CONTEXT_MENU"},
    {"pop up menu", "KEY_CONTEXT_MENU"},
    {"home", "KEY_HOME"},
    {"setup", "KEY_SETUP"},
    {"options", "KEY_OPTION"},
    {"ok", "KEY_OK"},
    {"enter", "KEY_ENTER"},
    {"select", "KEY_SELECT"},
    {"play", "KEY_PLAY"},
    {"pause", "KEY_PAUSE"},
    {"play pause", "KEY_PLAYPAUSE"},
    {"stop", "KEY_STOP"},
    {"record", "KEY_RECORD"},
    {"rec", "KEY_RECORD"},
    {"rewind", "KEY_REWIND"},
    {"rew", "KEY_REWIND"},
    {"scan back", "KEY_REWIND"},
    {"fast forward", "KEY_FASTFORWARD"},
    {"ff", "KEY_FASTFORWARD"},
    {"scan forward", "KEY_FASTFORWARD"},
    {"next", "KEY_NEXT"},
    {"previous", "KEY_PREVIOUS"},
    {"prev", "KEY_PREVIOUS"},
    {"eject", "KEY_EJECTCD"},
    {"display", "KEY_INFO"},
    {"info", "KEY_INFO"},
    {"back", "KEY_BACK"},
    {"return", "KEY_BACK"},
    {"exit", "KEY_EXIT"},
    {"sleep", "KEY_SLEEP"},
    {"guide", "KEY_EPG"},
    {"epg", "KEY_EPG"},
    {"subtitle", "KEY_SUBTITLE"},
    {"audio", "KEY_AUDIO"},
    {"red", "KEY_RED"},
    {"green", "KEY_GREEN"},
    {"yellow", "KEY_YELLOW"},
    {"blue", "KEY_BLUE"},
    {"tv", "KEY_TV"},
    {"dvd", "KEY_DVD"},
    {"tuner", "KEY_TUNER"},
    {"radio", "KEY_RADIO"},
    {"cd", "KEY_CD"},
    {"sa cd", "KEY_CD"},
    {"video", "KEY_VIDEO"},
    {"aux", "KEY_AUX"},
    {"text", "KEY_TEXT"},
    {"teletext", "KEY_TEXT"},
    {"clear", "KEY_CLEAR"},
    {"shuffle", "KEY_SHUFFLE"},
    {"repeat", "KEY_MEDIA_REPEAT"},
    {"zoom", "KEY_ZOOM"},
    {"favorites", "KEY_FAVORITES"},
    {"last", "KEY_LAST"},
    {"recall", "KEY_LAST"},
    {"angle", "KEY_ANGLE"},
    {"title", "KEY_TITLE"},
    {"help", "KEY_HELP"},
    {"time", "KEY_TIME"},
    {"language", "KEY_LANGUAGE"},
};
// Taken from the array itself, so a new row is counted without a change here.
const size_t CommonKeyNameCount = sizeof CommonKeyNames / sizeof CommonKeyNames[0];

namespace {

// KEY_ or BTN_ and then capital letters, digits and '_': the form of every Linux key code.
bool IsKeyCodeForm(const std::string& name) {
    // A name shorter than the prefix differs from it in this comparison and is turned down too.
    if (name.compare(0, 4, "KEY_") != 0 && name.compare(0, 4, "BTN_") != 0) {
        return false;
    }
    // The bare prefix would pass the loop below, which has nothing to look at then.
    if (name.size() == 4) {
        return false;
    }
    for (size_t index = 4; index < name.size(); ++index) {
        char c = name[index];
        // Lower case is refused, so KEY_power is no code; folded to "key power", it matches no row
        // either.
        if (!std::isupper(static_cast<unsigned char>(c)) &&
            !std::isdigit(static_cast<unsigned char>(c)) && c != '_') {
            return false;
        }
    }
    return true;
}

// Lower case, words apart by one space; a '-' between words parts them, one at the end stays
// (vol-), and so does a '+', close to the word before it.
std::string Folded(const std::string& name) {
    // Play-Pause becomes "play pause". In Vol_- the '_' gives a space and the last '-' stays, so
    // the loop leaves "vol -" and the final step closes it up to "vol-". Other signs are kept as
    // they are: Play/Pause becomes "play/pause", which the table does not hold.
    std::string folded;
    for (size_t index = 0; index < name.size(); ++index) {
        char c = name[index];
        bool apart = c == ' ' || c == '_' || c == '\t' || (c == '-' && index + 1 < name.size());
        if (apart) {
            // Leading separators and the later ones of a run add nothing, so at most a single
            // space is left at the end.
            if (!folded.empty() && folded.back() != ' ') {
                folded += ' ';
            }
        } else {
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    if (!folded.empty() && folded.back() == ' ') {
        folded.pop_back();
    }
    // The sign has to close up to its word, because the table writes vol+ and ch- without a space.
    // The size test keeps size - 2 in range for a name of one character.
    size_t size = folded.size();
    if (size >= 2 && folded[size - 2] == ' ' &&
        (folded[size - 1] == '+' || folded[size - 1] == '-')) {
        folded.erase(size - 2, 1);
    }
    return folded;
}

}  // namespace

std::string LinuxKeyCode(const std::string& name) {
    // Asked before folding, which would turn KEY_POWER into "key power".
    if (IsKeyCodeForm(name)) {
        return name;
    }
    std::string folded = Folded(name);
    for (size_t index = 0; index < CommonKeyNameCount; ++index) {
        if (folded == CommonKeyNames[index].name) {
            return CommonKeyNames[index].keyCode;
        }
    }
    return "";
}
