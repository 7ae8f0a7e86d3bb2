#pragma once

class QWidget;

enum class ImportAnswer { Replace, Add, Cancel };

// The import's one question: replace the stored accounts by the file's (Yes), add the
// file's to them (No), or stop (Cancel, or the box closed without a button).
ImportAnswer askImportQuestion(QWidget* owner);
