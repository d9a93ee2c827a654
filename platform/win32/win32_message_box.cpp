// Message boxes shown with SDL.
#include "win32_layer.h"

namespace win32 {

// Turns the MB_* type bits into an SDL button list. An unsupported button set returns a layout
// with valid false, and MessageBoxA then returns 0.
MessageBoxLayout LayoutMessageBox(UINT type) {
  MessageBoxLayout layout;
  std::vector<int> answers;
  // The answer that Escape and a close produce. It stays 0 for abort/retry/ignore and for yes/no,
  // which have no Cancel button.
  int escape = 0;
  switch (type & MB_TYPEMASK) {
    case MB_OK:
      answers = {IDOK};
      escape = IDOK;
      break;
    case MB_OKCANCEL:
      answers = {IDOK, IDCANCEL};
      escape = IDCANCEL;
      break;
    case MB_ABORTRETRYIGNORE:
      answers = {IDABORT, IDRETRY, IDIGNORE};
      break;
    case MB_YESNOCANCEL:
      answers = {IDYES, IDNO, IDCANCEL};
      escape = IDCANCEL;
      break;
    case MB_YESNO:
      answers = {IDYES, IDNO};
      break;
    case MB_RETRYCANCEL:
      answers = {IDRETRY, IDCANCEL};
      escape = IDCANCEL;
      break;
    default:
      return layout;
  }
  // Indexed by the ID* value itself, so the order must follow IDOK (1) through IDNO (7). Entry 0
  // is never used.
  static const char* const kLabels[] = {"",      "OK",     "Cancel", "Abort",
                                        "Retry", "Ignore", "Yes",    "No"};
  // MB_DEFBUTTON1 to 3 sit at 0x000, 0x100 and 0x200, so the shift gives a button index.
  // MB_YESNOCANCEL | MB_DEFBUTTON3 gives 2, which is Cancel. MB_DEFBUTTON2 on MB_OK gives 1, which
  // is past the only button, so it falls back to 0.
  std::size_t defaultIndex = (type & MB_DEFMASK) >> 8;
  if (defaultIndex >= answers.size()) defaultIndex = 0;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SDL_MessageBoxButtonData button{};
    button.buttonid = answers[i];
    button.text = kLabels[answers[i]];
    if (i == defaultIndex) button.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (answers[i] == escape) button.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    layout.buttons.push_back(button);
  }
  // Only the hand and exclamation icons have their own SDL flags. Every other icon, or none, shows
  // as information.
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      layout.flags = SDL_MESSAGEBOX_ERROR;
      break;
    case MB_ICONEXCLAMATION:
      layout.flags = SDL_MESSAGEBOX_WARNING;
      break;
    default:
      layout.flags = SDL_MESSAGEBOX_INFORMATION;
      break;
  }
  // Keeps the buttons in the Win32 order listed in answers.
  layout.flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  // Boxes without a Cancel-like button cannot be dismissed otherwise than by a button: a close
  // counts as the default button.
  layout.closeAnswer = escape != 0 ? escape : answers[defaultIndex];
  layout.valid = true;
  return layout;
}

}  // namespace win32

using namespace win32;

// Returns 0 for an unsupported type or when SDL cannot show the box. SdlWindowOf gives null for a
// child or unknown window, so the box then has no parent window.
extern "C" int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  const MessageBoxLayout layout = LayoutMessageBox(uType);
  if (!layout.valid) return 0;
  const std::string text = AnsiToUtf8(lpText);
  // A missing caption is shown as "Error", like the system does.
  const std::string caption = AnsiToUtf8(lpCaption != nullptr ? lpCaption : "Error");
  SDL_MessageBoxData data{};
  data.flags = layout.flags;
  data.window = SdlWindowOf(hWnd);
  data.title = caption.c_str();
  data.message = text.c_str();
  data.numbuttons = static_cast<int>(layout.buttons.size());
  data.buttons = layout.buttons.data();
  int answer = -1;
  if (SDL_ShowMessageBox(&data, &answer) != 0) return 0;
  // SDL reports a negative id when the box is closed without pressing a button, which maps to
  // closeAnswer.
  return answer < 0 ? layout.closeAnswer : answer;
}
