{{!
  Error part: the message of a failed request, and a way back to the page it came from.
}}<section class="panel">
<h2>エラー</h2>
<div class="box error" role="alert">{{MESSAGE:h}}</div>
{{#BUTTON_SECTION}}
<div class="actions"><a class="button secondary" href="{{CGI_NAME:h}}?page={{BACK_PAGE:h}}{{OTHER_PARAMS:h}}">戻る</a></div>
{{/BUTTON_SECTION}}
</section>
