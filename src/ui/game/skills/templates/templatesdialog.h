// What the template dialogs share: their buttons, the row the buttons stand in, the Open button
// that stands in for the action while a folder is selected, and the red notice that the agent
// went away.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame.h"
#include "game/account/accttemplate.h"

#include <cstdint>

constexpr uint32_t TEMPLATES_DIALOG_TEXT_CLOSE = 24;
constexpr uint32_t TEMPLATES_DIALOG_TEXT_OPEN = 59775;
constexpr uint32_t TEMPLATES_DIALOG_TEXT_UP = 27;
constexpr uint32_t TEMPLATES_DIALOG_TEXT_REFRESH = 59046;
constexpr float TEMPLATES_DIALOG_BUTTON_WIDTH = 100;

uint32_t TemplatesDialogButton(uint32_t frame, uint32_t code, uint32_t textId);
// A folder is selected: the action button hides, Open shows ("..": the caption to go up).
void TemplatesDialogShowOpen(uint32_t action, uint32_t open, uint32_t folderId);
// The plain tooltip of a button: a coded text, or none.
void TemplatesDialogSetTip(uint32_t button, const char16_t* coded);
// The notice child, made when first needed, showing the coded text.
void TemplatesDialogNotice(uint32_t frame, uint32_t code, const char16_t* coded);
// The buttons along the bottom of *margins: close at the right end and the action to its left,
// refresh at the left end; the row is taken off the margins.
void TemplatesDialogButtonRow(Rect2f* margins, uint32_t close, uint32_t action, uint32_t refresh);
float TemplatesDialogButtonHeight(uint32_t button);

// A build captured from an agent: a skill build is read at once (true: ready), an equipment
// one is asked of the server (false until TemplatesDialogTakeEquip takes it).
bool TemplatesDialogCapture(uint32_t source, uint32_t kind, AccountTemplateDataSkill* skill);
// An inventory's equipment list arrived: true when it is the one a capture from the
// source waits for, copied into *equip.
bool TemplatesDialogTakeEquip(uint32_t source, uint32_t kind, bool ready, uint32_t inventory,
                             AccountTemplateDataEquip* equip);
// The summary shows the data of the kind when it is ready, else nothing.
void TemplatesDialogShowData(uint32_t summary, bool ready, uint32_t kind,
                             const AccountTemplateDataSkill& skill,
                             const AccountTemplateDataEquip& equip);
