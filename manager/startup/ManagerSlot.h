#pragma once

class MainWindow;
class Store;
class TmdMailSlot;

// Opens the Manager's own slot, registers it in the store and hands each change the Agent and
// other Managers announce (codes 103 to 106 and 111) to the window, a message repeated at once
// only once. False when the slot cannot be opened.
bool StartManagerSlot(Store& store, TmdMailSlot& slot, MainWindow& window);
