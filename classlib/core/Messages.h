// The class library's Japanese message table, and Format for its "%s" slots. Wide text: a
// message may name a path, and a path may hold any character Windows allows.
#pragma once

#include <string>
#include <string_view>

namespace Messages {
inline constexpr const wchar_t* SReadError = L"ストリームからの読み込みエラー";
inline constexpr const wchar_t* SWriteError = L"ストリームへの書き込みエラー";
inline constexpr const wchar_t* SFCreateError = L"ファイル %s を作成できません";
inline constexpr const wchar_t* SFOpenError = L"ファイル %s を開けません";
inline constexpr const wchar_t* SResNotFound = L"%s リソースが見つかりません";
inline constexpr const wchar_t* SOutOfMemory = L"メモリが不足しています";
inline constexpr const wchar_t* SInvalidPackedData = L"圧縮データの形式が不正です";
inline constexpr const wchar_t* SCannotCreateDir = L"ディレクトリを作成できません";
inline constexpr const wchar_t* SRegCreateFailed = L"キー %s の作成に失敗しました";
inline constexpr const wchar_t* SRegGetDataFailed = L"'%s' の取得に失敗しました";
inline constexpr const wchar_t* SRegSetDataFailed = L"'%s' の設定に失敗しました";
inline constexpr const wchar_t* SInvalidRegType = L"'%s' のデータ型が不正です";

// Texts of the class library's own dialogs, which show them as they show every window text:
// Shift-JIS, as the forms' own texts are.
inline constexpr const char* SConfirmCreateDir =
    "指定されたディレクトリが存在しません。作成しますか？";
inline constexpr const char* SSelectDirCaption = "ディレクトリの選択";
inline constexpr const char* SInvalidDirName = "ディレクトリ名に使用できない文字が含まれています";
} // namespace Messages

// Replaces the first "%s" of Fmt with Arg. The formats come from the table above, whose only
// directive is %s; Arg is inserted verbatim, so a "%" inside a path is never interpreted.
std::wstring Format(std::wstring_view Fmt, std::wstring_view Arg);
