// Filled in with the call, history, chats and settings screens.
