#pragma once

class AppSettings;
class ImageTextRecognizer;
class Pasteboard;
class Scheduler;
class Workspace;

// What the save intents work with besides the library: the capture rules' settings, the clock,
// the clipboard and the app in front. Not owned; each must outlive the intents' work.
struct ClipCaptureContext
{
    AppSettings *settings = nullptr;             // required: secrets and ignored apps
    Scheduler *scheduler = nullptr;              // required: the date of the copy
    Pasteboard *pasteboard = nullptr;            // none: the clipboard is empty
    Workspace *workspace = nullptr;              // the app in front; none: no app
    ImageTextRecognizer *recognizer = nullptr;   // reads a saved picture's text; none: no reading
};
