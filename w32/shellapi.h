// Shell: files dropped on a window and opening a document or address.
#pragma once
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

void WINAPI DragAcceptFiles(HWND w, BOOL accept);
UINT WINAPI DragQueryFileA(HDROP drop, UINT index, LPSTR file, UINT size);
BOOL WINAPI DragQueryPoint(HDROP drop, LPPOINT point);
void WINAPI DragFinish(HDROP drop);
HINSTANCE WINAPI ShellExecuteA(HWND w, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show);
#define DragQueryFile DragQueryFileA
#define ShellExecute ShellExecuteA

#define SE_ERR_FNF 2
#define SE_ERR_NOASSOC 31

#ifdef __cplusplus
}
#endif
