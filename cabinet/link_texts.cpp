/*
 * Turns a cabinet link state into the status text shown to the owner: each problem state gets its
 * own short instruction, split into lines with "\n".
 */
#include "cabinet/link_texts.h"

#include "app/app_state.h"

const char *linkStatusText(LinkState link) {
    switch (link) {
    case Unauthorized:
        return "Cabinet found, not authorised.\nOn the cabinet, tap\n\"Allow USB debugging\".";
    case Offline:
        return "Cabinet is offline.\nUnplug and replug the\nUSB cable.";
    case NoPermission:
        return "Cabinet found, no permission.\nAdd the udev rule from\nthe README, then replug.";
    case NotACabinet:
        return "This device is not a cabinet.\nConnect the cabinet and\nunplug other devices.";
    case SeveralCabinets:
        return "More than one cabinet.\nConnect one cabinet\nat a time.";
    case NotAnswering:
        return "Cabinet is not answering yet.\nWaiting for it to start...";
    // No cabinet yet, or a ready one, needs no instruction, so both leave the switch and show the
    // initial status text, as any value not listed would too.
    case NoCabinet:
    case Ready:
        break;
    }
    return initialStatusText;
}
