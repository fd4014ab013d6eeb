// An expert for the trading terminal: appends every tick of the chart's
// symbol to "quote.txt" in the terminal's "experts/files" folder, in the
// line format the Ravovazid Texter reads:
//
//   SYMBOL;BID;ASK;YYYY.MM.DD HH:MM:SS<CR><LF>
//
// The file is opened, appended to and closed on every tick, so the Texter can
// delete it every 20 minutes without losing lines. Attach the expert to one
// chart per symbol.

int start()
{
   int h = FileOpen("quote.txt", FILE_CSV | FILE_READ | FILE_WRITE, ';');
   if (h < 0) return(0);
   FileSeek(h, 0, SEEK_END);
   FileWrite(h, Symbol(), DoubleToStr(Bid, Digits), DoubleToStr(Ask, Digits),
             TimeToStr(TimeCurrent(), TIME_DATE | TIME_SECONDS));
   FileClose(h);
   return(0);
}
